// The output renderer of a chat window: each display line goes to the end of the output pane,
// with an optional time stamp, in a colour chosen from the line's code, one line at a time.
#include <strings.h>

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/TextView.h>

#include "connection/MessageCodes.h"
#include "config/KSettingsStore.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

// Between the lines of a text of several lines, and once more after the last, so that a
// burst reads as it arrives. A timer of the window's loop keeps the pace: the window does not
// sleep through it.
constexpr bigtime_t kLinePause = 500000;

std::mutex gObserverLock;
KOrvellWindow::PrintObserver gObserver;

struct OutputColors {
    rgb_color time;
    rgb_color error;
    rgb_color text;
    rgb_color system;
    rgb_color highlight;
};

// Errors are the replies 400 to 599 (any code starting with those digits) and ERROR; talk
// is PRIVMSG; everything else is the system's.
rgb_color ColorForCode(const std::string& code, const OutputColors& colors) {
    if (!code.empty() && (code[0] == '4' || code[0] == '5'))
        return colors.error;
    if (strcasecmp(code.c_str(), "ERROR") == 0)
        return colors.error;
    if (strcasecmp(code.c_str(), "PRIVMSG") == 0)
        return colors.text;
    return colors.system;
}

// "hh:mm" and a tab, in local time.
std::string TimeStamp() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%02d:%02d\t", local.tm_hour, local.tm_min);
    return stamp;
}

// Appends text in one uniform style.
void Append(BTextView* output, const char* text, int32 length, const BFont& font, rgb_color color) {
    text_run_array runs;
    runs.count = 1;
    runs.runs[0].offset = 0;
    runs.runs[0].font = font;
    runs.runs[0].color = color;
    output->Insert(output->TextLength(), text, length, &runs);
}

} // namespace

// The display text being paced, and the display lines that came meanwhile, in order. On the
// window's thread only.
struct KOrvellWindow::PacedOutput {
    // Shows a display text: the time stamp and its first line now. A text of more lines goes
    // on a line a tick, and the tick after its last line ends its pause; true when it does.
    bool Begin(KOrvellWindow* window, BMessage message);
    // The timer's tick: the next line, or the end of the pause after the last one, and then
    // the lines that waited, until one is paced again.
    void Tick(KOrvellWindow* window);
    bool Pacing() const { return timer != nullptr; }

    std::deque<BMessage> waiting;
    // The text being paced, from `next` on, as it is drawn. Its message is kept until the
    // text is done, so that a sender waiting for a reply is answered then.
    std::optional<BMessage> current;
    std::string text;
    size_t next = 0;
    BFont font;
    rgb_color color{};
    std::unique_ptr<BMessageRunner> timer;
};

bool KOrvellWindow::PacedOutput::Begin(KOrvellWindow* window, BMessage message) {
    // The senders always give both; a missing code is an ordinary one, a missing text empty.
    std::string code;
    std::string body;
    message.FindString(kFieldCode, &code);
    message.FindString(kFieldText, &body);
    {
        PrintObserver observer;
        {
            std::lock_guard lock(gObserverLock);
            observer = gObserver;
        }
        if (observer)
            observer(window, code, body);
    }

    auto* output = dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName));
    if (output == nullptr)
        return false;
    BFont textFont;
    output->GetFontAndColor(output->TextLength(), &textFont);
    bool showTime;
    OutputColors colors;
    {
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        showTime = settings->showTime;
        colors = {settings->timeColor, settings->errorColor, settings->textColor,
                  settings->systemColor, settings->highlightColor};
    }

    if (showTime) {
        std::string stamp = TimeStamp();
        Append(output, stamp.data(), int32(stamp.size()), textFont, colors.time);
    }
    int32 attention = int32(KAttention::kNone);
    message.FindInt32(kFieldAttention, &attention);
    const auto why = static_cast<KAttention>(attention);
    rgb_color textColor = why == KAttention::kHighlight ? colors.highlight : ColorForCode(code, colors);
    window->CallAttention(why, body);
    // Bytes after the last newline are not shown.
    size_t end = body.find('\n');
    if (end == std::string::npos)
        return false;
    Append(output, body.data(), int32(end + 1), textFont, textColor);
    output->ScrollToOffset(output->TextLength());
    // Lines are drawn with the window's next frame, which comes within a screen refresh: a
    // flood of lines then costs a frame a refresh instead of one a line.
    if (body.find('\n', end + 1) == std::string::npos)
        return false;
    current = std::move(message);
    text = std::move(body);
    next = end + 1;
    font = textFont;
    color = textColor;
    timer = std::make_unique<BMessageRunner>(BMessenger(window), BMessage(kMsgPacedLine),
                                             kLinePause, -1);
    return true;
}

void KOrvellWindow::PacedOutput::Tick(KOrvellWindow* window) {
    if (timer == nullptr)
        return; // a tick sent before the text was done
    size_t end = text.find('\n', next);
    auto* output = dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName));
    if (end != std::string::npos && output != nullptr) {
        Append(output, text.data() + next, int32(end + 1 - next), font, color);
        output->ScrollToOffset(output->TextLength());
        next = end + 1;
        return;
    }
    // The pause after the last line is over.
    timer.reset();
    current.reset();
    text.clear();
    while (!waiting.empty()) {
        BMessage message = std::move(waiting.front());
        waiting.pop_front();
        if (Begin(window, std::move(message)))
            return;
    }
}

void KOrvellWindow::SetPrintObserver(PrintObserver observer) {
    std::lock_guard lock(gObserverLock);
    gObserver = std::move(observer);
}

void KOrvellWindow::PrintMessage(BMessage* message) {
    if (paced_ == nullptr)
        paced_ = std::make_shared<PacedOutput>();
    // Behind a paced text a line waits its turn, with what it holds (a sender waiting for a
    // reply is answered when the line is shown).
    if (paced_->Pacing()) {
        paced_->waiting.push_back(std::move(*message));
        return;
    }
    paced_->Begin(this, std::move(*message));
}

void KOrvellWindow::ShowPacedLine(BMessage*) {
    if (paced_ != nullptr)
        paced_->Tick(this);
}
