// The output renderer of a chat window: each display line goes to the end of the output pane,
// with an optional time stamp, in a colour chosen from the line's code, one line at a time.
#include <strings.h>

#include <ctime>
#include <mutex>
#include <string>

#include <app/Message.h>
#include <interface/TextView.h>

#include "connection/MessageCodes.h"
#include "config/KSettingsStore.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

// Between the lines of a text of several lines, and once more after the last, so that a
// burst reads as it arrives.
constexpr bigtime_t kLinePause = 500000;

std::mutex gObserverLock;
KOrvellWindow::PrintObserver gObserver;

struct OutputColors {
    rgb_color time;
    rgb_color error;
    rgb_color text;
    rgb_color system;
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

void KOrvellWindow::SetPrintObserver(PrintObserver observer) {
    std::lock_guard lock(gObserverLock);
    gObserver = std::move(observer);
}

void KOrvellWindow::PrintMessage(BMessage* message) {
    // The senders always give both; a missing code is an ordinary one, a missing text empty.
    std::string code;
    std::string text;
    message->FindString(kFieldCode, &code);
    message->FindString(kFieldText, &text);
    {
        PrintObserver observer;
        {
            std::lock_guard lock(gObserverLock);
            observer = gObserver;
        }
        if (observer)
            observer(this, code, text);
    }

    auto* output = dynamic_cast<BTextView*>(FindView(KOrvellView::kOutputName));
    if (output == nullptr)
        return;
    BFont font;
    output->GetFontAndColor(output->TextLength(), &font);
    bool showTime;
    OutputColors colors;
    {
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        showTime = settings->showTime;
        colors = {settings->timeColor, settings->errorColor, settings->textColor,
                  settings->systemColor};
    }

    if (showTime) {
        std::string stamp = TimeStamp();
        Append(output, stamp.data(), int32(stamp.size()), font, colors.time);
    }
    rgb_color color = ColorForCode(code, colors);
    bool paused = false;
    size_t lineStart = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n')
            continue;
        if (lineStart > 0) {
            snooze(kLinePause);
            paused = true;
        }
        Append(output, text.data() + lineStart, int32(i + 1 - lineStart), font, color);
        output->ScrollToOffset(output->TextLength());
        // A line that a pause follows is drawn now, so that it shows during the pause. Any
        // other goes with the window's next frame, which comes within a screen refresh: a
        // flood of lines then costs a frame a refresh instead of one a line.
        bool pauseFollows = lineStart > 0 || text.find('\n', i + 1) != std::string::npos;
        if (pauseFollows)
            UpdateIfNeeded();
        lineStart = i + 1;
    }
    // Bytes after the last newline are not shown.
    if (paused)
        snooze(kLinePause);
}
