// What member lists cost a channel window, with a real connection and real chat windows on the
// offscreen display, in the same run as a baseline:
//   names      the end of a names reply of 5 000 members (its last 353 and the 366) handed to
//              the connection, until the window has applied the list and handled what it
//              posted itself (its redraw), against
//   one line   a channel message handed the same way, until the same point in the window.
//   key        a key typed into the input line (through the display server, as the desktop
//              sends it) until the window has handled it, while the channel gets 1 000 JOIN and
//              PART lines a second, against
//   idle key   the same key with the channel quiet.
// Each figure is the median of several repetitions; the load average is printed beside them.
// Goals: the list shown within 100 ms of the last 353; a key within one frame (16.7 ms).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/ListView.h>

#include "config/KSettingsStore.h"
#include "connection/KIRCConnection.h"
#include "connection/KWindowFactory.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/SettingsFolder.h"
#include "ui/KMemberPane.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 7;
constexpr int kMembers = 5000;
// As many as a 512-byte line holds, as servers send them.
constexpr int kNamesPerReply = 40;
constexpr int kChurnPerSecond = 1000;
constexpr int kKeysPerRepetition = 20;

class Factory : public KWindowFactory {
public:
    BWindow* MakeChannelWindow(const std::string& channel, const KChatWindowLink& link) override {
        auto* window = new KOrvellWindow(BRect(0, 0, 600, 400), channel.c_str());
        window->SetTarget(channel);
        window->SetConnection(link);
        return window;
    }
};

void Post(KIRCConnection* connection, const std::string& line) {
    BMessage response(kMsgResponse);
    response.AddString(kFieldText, line);
    BMessenger(connection).SendMessage(&response);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

KOrvellWindow* JoinAndWait(KIRCConnection* connection, const std::string& channel) {
    Post(connection, ":me!u@h JOIN :" + channel);
    for (int i = 0; i < 5000; ++i) {
        RoundTrip(connection);
        BWindow* found = nullptr;
        connection->SharedWindows()->Find(channel, &found);
        if (found != nullptr) {
            RoundTrip(found);
            return static_cast<KOrvellWindow*>(found);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// The connection, then the window, have handled everything posted before.
void Through(KIRCConnection* connection, BWindow* window) {
    RoundTrip(connection);
    RoundTrip(window);
    RoundTrip(window);
}

int32 ListedMembers(KOrvellWindow* window) {
    int32 count = -1;
    Locked(window, [&] {
        auto* chat = dynamic_cast<KOrvellView*>(window->FindView(kChatViewName));
        if (chat != nullptr && chat->MemberPane() != nullptr)
            count = chat->MemberPane()->List()->CountItems();
    });
    return count;
}

void MeasureNames(KIRCConnection* connection) {
    std::vector<double> names;
    std::vector<double> line;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const std::string channel = "#big" + std::to_string(rep);
        KOrvellWindow* window = JoinAndWait(connection, channel);
        if (window == nullptr) {
            std::printf("no window for %s\n", channel.c_str());
            return;
        }
        std::vector<std::string> replies;
        for (int i = 0; i < kMembers; i += kNamesPerReply) {
            std::string reply = ":srv 353 me = " + channel + " :";
            for (int j = i; j < i + kNamesPerReply; ++j)
                reply.append(j % 50 == 0 ? "@member" : "member")
                    .append(std::to_string(j))
                    .append(" ");
            replies.push_back(std::move(reply));
        }
        for (size_t i = 0; i + 1 < replies.size(); ++i)
            Post(connection, replies[i]);
        Through(connection, window);
        const Clock::time_point start = Clock::now();
        Post(connection, replies.back());
        Post(connection, ":srv 366 me " + channel + " :End of NAMES list");
        Through(connection, window);
        names.push_back(Milliseconds(Clock::now() - start));
        if (ListedMembers(window) != kMembers) {
            std::printf("the list of %s holds %d names\n", channel.c_str(), ListedMembers(window));
            return;
        }
        const Clock::time_point lineStart = Clock::now();
        Post(connection, ":member7!u@h PRIVMSG " + channel + " :hello");
        Through(connection, window);
        line.push_back(Milliseconds(Clock::now() - lineStart));
    }
    const double n = Median(names);
    const double l = Median(line);
    std::printf("names of %d: %.2f ms, one line: %.2f ms, ratio %.1f (goal: names within 100 ms)\n",
                kMembers, n, l, n / l);
}

double KeyLatency(KOrvellWindow* window) {
    std::vector<double> keys;
    for (int i = 0; i < kKeysPerRepetition; ++i) {
        const Clock::time_point start = Clock::now();
        TypeKey(window, Qt::Key_A, Qt::NoModifier, "a");
        RoundTrip(window);
        keys.push_back(Milliseconds(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    return Median(keys);
}

void MeasureKeysDuringChurn(KIRCConnection* connection) {
    KOrvellWindow* window = JoinAndWait(connection, "#busy");
    if (window == nullptr)
        return;
    std::vector<double> idle;
    std::vector<double> busy;
    int fed = 0;
    double churnMs = 0;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        idle.push_back(KeyLatency(window));
        std::atomic<bool> churning{true};
        std::atomic<int> sent{0};
        const Clock::time_point churnStart = Clock::now();
        std::thread churn([&] {
            const Clock::time_point start = churnStart;
            while (churning) {
                const auto due = int(Milliseconds(Clock::now() - start) * kChurnPerSecond / 1000);
                for (; sent < due; ++sent) {
                    std::string line = ":u";
                    line.append(std::to_string(sent / 2))
                        .append(sent % 2 == 0 ? "!u@h JOIN :#busy" : "!u@h PART #busy :bye");
                    Post(connection, line);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy.push_back(KeyLatency(window));
        churning = false;
        churn.join();
        Through(connection, window);
        fed += sent;
        churnMs += Milliseconds(Clock::now() - churnStart);
    }
    const double i = Median(idle);
    const double b = Median(busy);
    std::printf("key to input line: %.2f ms with %d JOIN/PART a second, %.2f ms quiet, ratio %.2f "
                "(goal: within one frame, 16.7 ms); %.0f lines a second handled\n",
                b, kChurnPerSecond, i, b / i, fed * 1000.0 / churnMs);
}

void PrintLoad() {
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
}

} // namespace

int main() {
    SettingsFolder folder;
    KSettings settings = *KSettingsStore::Current();
    settings.nickName = "me";
    KSettingsStore::Install(std::move(settings));

    struct BenchApplication : BApplication {
        BenchApplication() : BApplication("application/x-vnd.brannoch-orvellan-members-bench") {}
        void ReadyToRun() override {
            runner = std::thread([this] {
                Factory factory;
                auto* connection = new KIRCConnection(&factory);
                auto* privateWindow = new KOrvellWindow(BRect(0, 0, 500, 300), "Private");
                privateWindow->SetTarget("me");
                privateWindow->SetConnection(connection->Link());
                connection->SetPrivateWindow(privateWindow, "me");
                privateWindow->Show();
                connection->Run();
                PrintLoad();
                MeasureNames(connection);
                MeasureKeysDuringChurn(connection);
                PrintLoad();
                if (connection->Lock())
                    connection->Quit();
                if (Lock())
                    Quit();
            });
        }
        std::thread runner;
    };
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    BenchApplication app;
    DisplayServer::Instance().OpenDisplay();
    if (BApplication::DisplayHost() == nullptr)
        BApplication::SetDisplayHost(&DisplayServer::Instance());
    app.Run();
    app.runner.join();
    return 0;
}
