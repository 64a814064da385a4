// How the link hands received lines to its owner: lines that trickle in go over in a few
// batches, whole and in order, instead of one wake-up of the owner a line.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "connection/KServerLink.h"
#include "connection/MessageCodes.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WaitUntil.h"

namespace {

// Keeps each line the link hands over, and when it came.
class LineOwner : public BLooper {
public:
    LineOwner() : BLooper("line owner") {}

    void MessageReceived(BMessage* message) override {
        std::lock_guard lock(mutex);
        if (message->what == kMsgLinkLost) {
            lostAfter = texts.size();
            return;
        }
        if (message->what != kMsgResponse)
            return;
        texts.push_back(message->GetString(kFieldText, ""));
        times.push_back(system_time());
    }

    size_t Count() {
        std::lock_guard lock(mutex);
        return texts.size();
    }

    bool Lost() {
        std::lock_guard lock(mutex);
        return lostAfter.has_value();
    }

    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<bigtime_t> times;
    // How many lines had come when the link was reported lost.
    std::optional<size_t> lostAfter;
};

// A link from a new owner to a loopback server.
struct LinkAndServer {
    LinkAndServer() : owner(new LineOwner) {
        owner->Run();
        KServerLink::Target target;
        target.host = "127.0.0.1";
        target.port = listener.Port();
        link = std::make_unique<KServerLink>(BMessenger(owner), 1, target);
        if (!link->Start())
            return;
        server = listener.Accept(kWaitLimit);
        if (server == nullptr)
            return;
        // Each write a segment of its own.
        int on = 1;
        setsockopt(server->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~LinkAndServer() {
        link->Stop(0);
        link.reset();
        if (owner->Lock())
            owner->Quit();
    }

    LoopbackListener listener;
    LineOwner* owner;
    std::unique_ptr<KServerLink> link;
    std::unique_ptr<LoopbackPeer> server;
};

// Hand-overs, told apart by the gaps between arrivals: the lines of one come right after each
// other, far closer than the sender's pace.
int HandOvers(const std::vector<bigtime_t>& times, bigtime_t gap) {
    int count = times.empty() ? 0 : 1;
    for (size_t i = 1; i < times.size(); i++)
        count += times[i] - times[i - 1] > gap;
    return count;
}

} // namespace

TEST(LinkBatch, LinesThatTrickleInGoOverInAFewBatchesWholeAndInOrder) {
    LinkAndServer both;
    ASSERT_NE(both.server, nullptr);
    LineOwner* owner = both.owner;

    // A line every 5 ms for 300 ms.
    constexpr int kLines = 60;
    std::vector<std::string> sent;
    for (int i = 0; i < kLines; i++) {
        sent.push_back(":peer PRIVMSG #c :line " + std::to_string(i));
        ASSERT_TRUE(both.server->Send(sent.back() + "\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WaitUntil([&] { return owner->Count() == kLines; }));

    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->texts, sent);
    // Handed over a line at a time, the lines would come 5 ms apart: 60 hand-overs.
    int handOvers = HandOvers(owner->times, 2000);
    EXPECT_LE(handOvers, kLines / 4) << "lines went over one at a time, not in batches";
    EXPECT_GE(handOvers, 2) << "lines were held back until the sender stopped";
}

// The lines read together with the end of the stream (a server's last words before it
// closes) go over before the end is reported.
TEST(LinkBatch, LinesRightBeforeTheServerClosesGoOverBeforeTheEnd) {
    LinkAndServer both;
    ASSERT_NE(both.server, nullptr);
    LineOwner* owner = both.owner;
    ASSERT_TRUE(both.server->Send(":peer PRIVMSG #c :first\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return owner->Count() == 1; }));
    // Within the link's pause after the first hand-over: read together with the close.
    ASSERT_TRUE(both.server->Send(":peer PRIVMSG #c :second\r\nERROR :Closing link\r\n"));
    both.server->Close();
    ASSERT_TRUE(WaitUntil([&] { return owner->Lost(); }));

    std::lock_guard lock(owner->mutex);
    EXPECT_EQ(owner->texts,
              (std::vector<std::string>{":peer PRIVMSG #c :first", ":peer PRIVMSG #c :second",
                                        "ERROR :Closing link"}));
    EXPECT_EQ(owner->lostAfter, 3u) << "the end was reported before the last lines";
}
