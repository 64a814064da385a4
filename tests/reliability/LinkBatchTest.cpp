// How the link hands received lines to its owner: lines that trickle in go over in a few
// batches, whole and in order, instead of one wake-up of the owner a line.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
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
        if (message->what != kMsgResponse) {
            BLooper::MessageReceived(message);
            return;
        }
        std::lock_guard lock(mutex);
        texts.push_back(message->GetString(kFieldText, ""));
        times.push_back(system_time());
    }

    size_t Count() {
        std::lock_guard lock(mutex);
        return texts.size();
    }

    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<bigtime_t> times;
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
    LoopbackListener listener;
    auto* owner = new LineOwner;
    owner->Run();
    KServerLink::Target target;
    target.host = "127.0.0.1";
    target.port = listener.Port();
    auto link = std::make_unique<KServerLink>(BMessenger(owner), 1, target);
    ASSERT_TRUE(link->Start());
    std::unique_ptr<LoopbackPeer> server = listener.Accept(kWaitLimit);
    ASSERT_NE(server, nullptr);
    int on = 1;
    setsockopt(server->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // A line every 5 ms for 300 ms, each in a segment of its own.
    constexpr int kLines = 60;
    std::vector<std::string> sent;
    for (int i = 0; i < kLines; i++) {
        sent.push_back(":peer PRIVMSG #c :line " + std::to_string(i));
        ASSERT_TRUE(server->Send(sent.back() + "\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WaitUntil([&] { return owner->Count() == kLines; }));

    {
        std::lock_guard lock(owner->mutex);
        EXPECT_EQ(owner->texts, sent);
        // Handed over a line at a time, the lines would come 5 ms apart: 60 hand-overs.
        int handOvers = HandOvers(owner->times, 2000);
        EXPECT_LE(handOvers, kLines / 4) << "lines went over one at a time, not in batches";
        EXPECT_GE(handOvers, 2) << "lines were held back until the sender stopped";
    }
    link->Stop(0);
    link.reset();
    ASSERT_TRUE(owner->Lock());
    owner->Quit();
}
