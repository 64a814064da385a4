// The output renderer of a chat window: each display line goes to the end of the output pane,
// with an optional time stamp, in a colour chosen from the line's code, one line at a time.
#include <strings.h>

#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <app/LineSender.h>
#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/TextView.h>

#include "config/KSettingsStore.h"
#include "connection/MessageCodes.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"
#include "ui/KOutputKinds.h"

namespace {

// Between the lines of a text of several lines, and once more after the last, so that a
// burst reads as it arrives. A timer of the window's loop keeps the pace: the window does not
// sleep through it.
constexpr bigtime_t kLinePause = 500000;

std::mutex gObserverLock;
KOrvellWindow::PrintObserver gObserver;

using Kind = KOutputKinds::Kind;

// Errors are the replies 400 to 599 (any code starting with those digits) and ERROR; talk
// is PRIVMSG; everything else is the system's.
Kind KindForCode(std::string_view code) {
    if (!code.empty() && (code[0] == '4' || code[0] == '5'))
        return Kind::kError;
    auto is = [&](std::string_view word) {
        return code.size() == word.size() &&
               strncasecmp(code.data(), word.data(), word.size()) == 0;
    };
    if (is("ERROR"))
        return Kind::kError;
    if (is("PRIVMSG"))
        return Kind::kText;
    return Kind::kSystem;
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

// Appends text in one uniform style, and notes its kind.
void Append(BTextView* output, KOutputKinds& kinds, const char* text, int32 length,
            const BFont& font, Kind kind, rgb_color color) {
    text_run_array runs;
    runs.count = 1;
    runs.runs[0].offset = 0;
    runs.runs[0].font = font;
    runs.runs[0].color = color;
    output->Insert(output->TextLength(), text, length, &runs);
    kinds.Appended(length, kind);
}

// A display line as it is shown: views into the message or the line ring that brought it.
struct ShownLine {
    std::string_view code;
    std::string_view text;
    KAttention why = KAttention::kNone;
};

} // namespace

// The display text being paced, and the display lines that came meanwhile, in order. On the
// window's thread only.
struct KOrvellWindow::PacedOutput {
    // Shows a display text: the time stamp and its first line now. A text of more lines goes
    // on a line a tick, and the tick after its last line ends its pause; true when it does.
    // The message that brought the line, if one did, is kept until then.
    bool Begin(KOrvellWindow* window, const ShownLine& line, BMessage* message);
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
    Kind kind = Kind::kSystem;
    rgb_color color{};
    int32 scrollback = 0;
    std::unique_ptr<BMessageRunner> timer;
    // Of everything shown, for a reload's new palette.
    KOutputKinds kinds;
};

bool KOrvellWindow::PacedOutput::Begin(KOrvellWindow* window, BMessage message) {
    // The senders always give both; a missing code is an ordinary one, a missing text empty.
    const char* code = "";
    const char* body = "";
    message.FindString(kFieldCode, &code);
    message.FindString(kFieldText, &body);
    int32 attention = int32(KAttention::kNone);
    message.FindInt32(kFieldAttention, &attention);
    return Begin(window, ShownLine{code, body, static_cast<KAttention>(attention)}, &message);
}

bool KOrvellWindow::PacedOutput::Begin(KOrvellWindow* window, const ShownLine& line,
                                       BMessage* message) {
    {
        PrintObserver observer;
        {
            std::lock_guard lock(gObserverLock);
            observer = gObserver;
        }
        if (observer)
            observer(window, std::string(line.code), std::string(line.text));
    }

    auto* output = dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName));
    if (output == nullptr)
        return false;
    BFont textFont;
    output->GetFontAndColor(output->TextLength(), &textFont);
    KSettingsStore::Snapshot settings = KSettingsStore::Current();
    scrollback = settings->scrollbackLines;
    if (settings->showTime) {
        std::string stamp = TimeStamp();
        Append(output, kinds, stamp.data(), int32(stamp.size()), textFont, Kind::kTime,
               settings->timeColor);
    }
    const Kind textKind =
        line.why == KAttention::kHighlight ? Kind::kHighlight : KindForCode(line.code);
    const rgb_color textColor = KOutputKinds::ColorOf(textKind, *settings);
    window->CallAttention(line.why, line.text);
    // Bytes after the last newline are not shown.
    const std::string_view body = line.text;
    size_t end = body.find('\n');
    if (end == std::string_view::npos)
        return false;
    Append(output, kinds, body.data(), int32(end + 1), textFont, textKind, textColor);
    // The pane itself keeps its end in view, unless the user scrolled back.
    output->KeepNewestLines(scrollback);
    // Lines are drawn with the window's next frame, which comes within a screen refresh: a
    // flood of lines then costs a frame a refresh instead of one a line.
    if (body.find('\n', end + 1) == std::string_view::npos)
        return false;
    // The text first: the views may point into the message.
    text = std::string(body);
    if (message != nullptr)
        current = std::move(*message);
    next = end + 1;
    font = textFont;
    kind = textKind;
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
        Append(output, kinds, text.data() + next, int32(end + 1 - next), font, kind, color);
        output->KeepNewestLines(scrollback);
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

void KOrvellWindow::LineReceived(const BLine& line) {
    if (line.fields->what != kMsgPrint) {
        BWindow::LineReceived(line);
        return;
    }
    if (paced_ == nullptr)
        paced_ = std::make_shared<PacedOutput>();
    // Behind a paced text the line waits as the message it stands for: the ring's slot is
    // taken back once this returns.
    if (paced_->Pacing()) {
        paced_->waiting.push_back(line.fields->MessageOf(line));
        return;
    }
    paced_->Begin(this, ShownLine{line.tag, line.text, static_cast<KAttention>(line.value)},
                  nullptr);
}

void KOrvellWindow::ShowPacedLine(BMessage*) {
    if (paced_ != nullptr)
        paced_->Tick(this);
}

void KOrvellWindow::ApplySettings(BMessage*) {
    KSettingsStore::Snapshot settings = KSettingsStore::Current();
    auto* view = dynamic_cast<KOrvellView*>(FindView(kChatViewName));
    if (view == nullptr)
        return;
    view->SetFont(&settings->font, B_FONT_ALL);
    for (const char* name : {KOrvellView::kOutputName, KOrvellView::kInputName}) {
        if (auto* pane = dynamic_cast<BTextView*>(FindView(name))) {
            pane->SetViewColor(settings->backgroundColor);
            pane->Invalidate();
        }
    }
    if (auto* input = dynamic_cast<BTextView*>(FindView(KOrvellView::kInputName)))
        input->SetFontAndColor(0, input->TextLength(), nullptr, 0, &settings->textColor);
    auto* output = dynamic_cast<BTextView*>(FindView(KOrvellView::kOutputName));
    if (output != nullptr && paced_ != nullptr) {
        paced_->kinds.Recolor(output, *settings);
        // A text being paced goes on in its kind's new colour.
        paced_->color = KOutputKinds::ColorOf(paced_->kind, *settings);
        paced_->font = settings->font;
    }
    UpdateFontMenu();
    FitSizeLimits();
}
