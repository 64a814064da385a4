#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <app/LineSender.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

namespace {

constexpr uint32 kLine = FourCC("line");
constexpr uint32 kPosted = FourCC("post");
constexpr uint32 kNotice = FourCC("drnd");
constexpr BLineFields kFields{kLine, "tag", "text", "value", 0};
constexpr auto kDeadline = std::chrono::seconds(20);

// Keeps, in the order taken, the text of every line and message: lines taken from the ring
// as "L:text", lines that came as messages as "M:text", posted messages as "P:text".
class LineRecorder : public BLooper {
public:
    LineRecorder() : BLooper("line recorder") {}

    void LineReceived(const BLine& line) override {
        EXPECT_EQ(line.fields, &kFields);
        EXPECT_EQ(line.tag, "t");
        Note("L:" + std::string(line.text));
    }
    void MessageReceived(BMessage* message) override {
        if (message->what == kLine) {
            EXPECT_EQ(message->GetString("tag", ""), std::string("t"));
            Note("M:" + std::string(message->GetString("text", "")));
        } else if (message->what == kPosted || message->what == kNotice) {
            Note("P:" + std::string(message->GetString("text", "notice")));
        } else {
            BLooper::MessageReceived(message);
        }
    }

    std::vector<std::string> Taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return taken_.size() >= count; });
    }

private:
    void Note(std::string entry) {
        std::lock_guard lock(mutex_);
        taken_.push_back(std::move(entry));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> taken_;
};

BMessage Posted(const std::string& text) {
    BMessage message(kPosted);
    message.AddString("text", text);
    return message;
}

LineRecorder* RunningRecorder() {
    auto* recorder = new LineRecorder;
    recorder->Run();
    return recorder;
}

void QuitFromOutside(BLooper* looper) {
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

// The text of each entry, without how it came.
std::vector<std::string> Texts(const std::vector<std::string>& taken) {
    std::vector<std::string> texts;
    for (const std::string& entry : taken)
        texts.push_back(entry.substr(2));
    return texts;
}

} // namespace

// Lines, lines too long for a slot, lines sent while the ring is full and messages posted in
// between, from this thread and from another one that posts after a line was sent: all are
// taken in the order they were sent. Only the long lines and those that found the ring full
// come as messages.
TEST(LineSender, LinesAndMessagesAreTakenInTheOrderTheyWereSent) {
    constexpr int kLines = int(BLineSender::kSlots) * 2;
    LineRecorder* recorder = RunningRecorder();
    const BLineSender lines(recorder, &kFields);
    const BMessenger handle(recorder);
    ASSERT_TRUE(lines.IsValid());
    std::vector<std::string> sent;
    ASSERT_TRUE(recorder->Lock()); // nothing is taken until the ring has overflowed
    for (int i = 0; i < kLines; i++) {
        std::string text = std::to_string(i);
        if (i % 100 == 7)
            text += std::string(BLineSender::kSlotBytes, 'x'); // too long for a slot
        if (i % 50 == 3) {
            BMessage posted = Posted("posted before " + text);
            if (i % 100 == 3 && i < int(BLineSender::kSlots)) {
                // Another thread's post after this one's line still follows that line. (It
                // holds no lock: beyond the ring it would wait for room in the queue.)
                std::thread([&] { handle.SendMessage(&posted); }).join();
            } else {
                handle.SendMessage(&posted);
            }
            sent.push_back("posted before " + text);
        }
        ASSERT_EQ(lines.Send("t", text, 0), B_OK);
        sent.push_back(text);
    }
    recorder->Unlock();
    ASSERT_TRUE(recorder->WaitFor(sent.size()));
    const std::vector<std::string> taken = recorder->Taken();
    EXPECT_EQ(Texts(taken), sent);
    // The loop took nothing while the test held the lock: the ring filled up.
    size_t inRing = 0;
    for (size_t i = 0; i < taken.size(); i++) {
        char expected = 'M';
        if (taken[i].starts_with("P:posted"))
            expected = 'P';
        else if (taken[i].size() <= BLineSender::kSlotBytes && inRing < BLineSender::kSlots)
            expected = 'L';
        inRing += expected == 'L';
        EXPECT_EQ(taken[i][0], expected) << taken[i].substr(0, 20) << " at " << i;
    }
    QuitFromOutside(recorder);
}

// A looper that has quit takes no lines; one that quits from another thread first takes the
// lines sent before.
TEST(LineSender, QuitTakesTheLinesSentBeforeAndLaterOnesFail) {
    // What the recorder took, kept by its destructor on its own thread, which Quit waits for.
    class Keeping : public LineRecorder {
    public:
        explicit Keeping(std::vector<std::string>* kept) : kept_(kept) {}
        ~Keeping() override { *kept_ = Taken(); }

    private:
        std::vector<std::string>* kept_;
    };
    std::vector<std::string> taken;
    auto* recorder = new Keeping(&taken);
    recorder->Run();
    const BLineSender lines(recorder, &kFields);
    ASSERT_TRUE(recorder->Lock());
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(lines.Send("t", std::to_string(i), 0), B_OK);
    recorder->Quit();
    EXPECT_EQ(taken, (std::vector<std::string>{"L:0", "L:1", "L:2", "L:3", "L:4"}));
    EXPECT_FALSE(lines.IsValid());
    EXPECT_EQ(lines.Send("t", "late", 0), B_BAD_PORT_ID);
    EXPECT_EQ(BLineSender().Send("t", "nowhere", 0), B_NO_INIT);
}

// A poster that never waits is told when the lines and messages it left behind have drained to
// half the limit, as with messages alone.
TEST(LineSender, ADrainNoticeCountsTheLinesInTheRing) {
    constexpr int32 kLimit = 64;
    LineRecorder* recorder = RunningRecorder();
    LineRecorder* watcher = RunningRecorder();
    const BLineSender lines(recorder, &kFields);
    const BMessenger watcherHandle(watcher);
    ASSERT_TRUE(recorder->Lock());
    bool armed = false;
    int sentLines = 0;
    for (; sentLines < kLimit * 4 && !armed; sentLines++) {
        ASSERT_EQ(lines.Send("t", std::to_string(sentLines), 0), B_OK);
        armed = lines.NoticeWhenDrained(watcherHandle, kNotice, kLimit);
    }
    EXPECT_TRUE(armed);
    // The look comes every few lines, so the ring may be that much deeper than the limit.
    EXPECT_LE(sentLines, kLimit + int(BLineSender::kLinesBetweenLooks) + 1);
    EXPECT_GT(sentLines, kLimit);
    EXPECT_EQ(recorder->CountQueuedMessages(), sentLines);
    recorder->Unlock();
    ASSERT_TRUE(watcher->WaitFor(1));
    ASSERT_TRUE(recorder->WaitFor(size_t(sentLines)));
    EXPECT_EQ(watcher->Taken(), std::vector<std::string>{"P:notice"});
    QuitFromOutside(recorder);
    QuitFromOutside(watcher);
}

// While a batch is open, a looper that sleeps is not woken for a line: it takes the line when
// the batch closes, or as soon as the sender posts in a way that may wait for room.
TEST(LineSender, ASleepingLooperIsWokenWhenTheBatchCloses) {
    for (const bool byPost : {false, true}) {
        SCOPED_TRACE(byPost ? "the sender posts a message" : "the batch closes");
        LineRecorder* recorder = RunningRecorder();
        const BLineSender lines(recorder, &kFields);
        // Long enough for the loop's look before sleeping to end.
        snooze(50000);
        {
            BLineBatch batch;
            ASSERT_EQ(lines.Send("t", "held", 0), B_OK);
            snooze(100000);
            EXPECT_TRUE(recorder->Taken().empty());
            if (byPost) {
                // To a looper that takes no lines: its own wake-up is not held either.
                LineRecorder* other = RunningRecorder();
                BMessage posted = Posted("elsewhere");
                BMessenger(other).SendMessage(&posted);
                EXPECT_TRUE(recorder->WaitFor(1));
                EXPECT_TRUE(other->WaitFor(1));
                QuitFromOutside(other);
            }
        }
        EXPECT_TRUE(recorder->WaitFor(1));
        EXPECT_EQ(recorder->Taken(), std::vector<std::string>{"L:held"});
        QuitFromOutside(recorder);
    }
}

// A looper that does not take lines itself handles each as the message it stands for.
TEST(LineSender, ALineIsTheMessageOfItsFieldsToALooperThatDoesNotTakeLines) {
    static constexpr BLineFields kInt8Fields{kLine, "tag", "text", "value", -1, B_INT8_TYPE};
    static constexpr BLineFields kInt32Fields{kLine, "tag", "text", "value", 0};
    class Keeper : public BLooper {
    public:
        void MessageReceived(BMessage* message) override {
            std::lock_guard lock(mutex);
            kept.push_back(*message);
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<BMessage> kept;
    };
    auto* keeper = new Keeper;
    keeper->Run();
    const BLineSender int8Lines(keeper, &kInt8Fields);
    const BLineSender int32Lines(keeper, &kInt32Fields);
    ASSERT_EQ(int8Lines.Send("code", "text\n", 3), B_OK);
    ASSERT_EQ(int32Lines.Send("", "", 0), B_OK); // the value that means none
    {
        std::unique_lock lock(keeper->mutex);
        ASSERT_TRUE(
            keeper->changed.wait_for(lock, kDeadline, [&] { return keeper->kept.size() == 2; }));
        const BMessage& first = keeper->kept[0];
        EXPECT_EQ(first.what, kLine);
        EXPECT_EQ(first.GetString("tag", "?"), std::string("code"));
        EXPECT_EQ(first.GetString("text", "?"), std::string("text\n"));
        int8 value = 0;
        EXPECT_EQ(first.FindInt8("value", &value), B_OK);
        EXPECT_EQ(value, 3);
        const BMessage& second = keeper->kept[1];
        EXPECT_EQ(second.GetString("text", "?"), std::string());
        int32 none = 0;
        EXPECT_EQ(second.FindInt32("value", &none), B_NAME_NOT_FOUND);
    }
    QuitFromOutside(keeper);
}
