// The display server: the real top-level windows, on the process's main thread (Qt's GUI
// thread).
//
// Windows call in from their own threads; every call here returns at once. What a window hands
// over (what changed in its frame, its title, frame rectangle, visibility, the caret for the
// input method, the clipboard text) is queued under a mutex of the server's own and applied on
// the GUI thread. A window's frame itself is read where the window draws it (SharedFrame.h).
// Everything the desktop reports goes back to the window as a posted message; when the
// window's queue is full the message waits in the server's outbox and is posted again a moment
// later, so the server never waits for a looper and nothing is lost.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

#include "InputState.h"
#include "SharedFrame.h"

class DisplayBridge;
class FrameWidget;
class QApplication;
class BLooper;

struct DisplayWindowSpec {
    BRect frame; // content area in screen coordinates
    std::string title;
    uint32 flags = 0;    // window flags of interface/Window.h
    bool dialog = false; // a modal-looking window (alerts)
    bool popUp = false;  // a menu: no frame, over everything, takes the pointer and the keys
};

class DisplayServer final : public BDisplayHost {
public:
    static DisplayServer& Instance();

    // BDisplayHost. OpenDisplay makes the Qt application on the calling thread, which must be
    // the main thread; with no desktop to reach (no DISPLAY nor WAYLAND_DISPLAY, and no
    // QT_QPA_PLATFORM) it uses Qt's offscreen platform and says so on standard error.
    void OpenDisplay() override;
    void RunDisplay() override;
    void StopDisplay() override;
    void SetCursor(const void* cursor) override;
    bool IsOpen() const { return open_.load(); }
    // Whether RunDisplay's loop is running now.
    bool IsRunning() const { return running_.load(); }

    // Windows. Key and input-method messages go to the looper's preferred handler (a window's
    // focus view), the others to the looper itself. The looper is never followed, only
    // addressed through messengers.
    int32 CreateWindow(const BLooper* window, const DisplayWindowSpec& spec,
                       std::shared_ptr<SharedFrame> frame);
    void DestroyWindow(int32 id);
    void ShowWindow(int32 id, bool show);
    void MinimizeWindow(int32 id, bool minimize);
    void ActivateWindow(int32 id);
    void SetWindowTitle(int32 id, const std::string& title);
    void SetWindowFrame(int32 id, BRect frame);
    void SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight, float maxHeight);
    // These rectangles of the window's frame changed; the server shows them when the GUI
    // thread gets to it.
    void PublishFrame(int32 id, const std::vector<BRect>& changed);
    void SetInputState(int32 id, const DisplayInputState& state);
    // The input method drops what it was composing (the view kept it as typed text).
    void ResetInputMethod(int32 id);
    // B_PULSE every rate microseconds while the window asks for it (0 stops); the next one
    // comes only after the window said it handled the last.
    void SetPulseRate(int32 id, bigtime_t rate);
    void PulseHandled(int32 id);
    // Posts a message with code `what` to the window after `delay` microseconds.
    void PostLater(int32 id, uint32 what, bigtime_t delay);
    // The window has handled a B_WINDOW_RESIZED; the next size, if any, may follow.
    void ResizeHandled(int32 id);

    // Desktop state, readable from any thread.
    uint32 Modifiers() const { return modifiers_.load(); }
    int32 ActiveWindow() const { return active_.load(); }
    int32 FrontWindow() const;
    rgb_color MenuBackground() const;
    // The primary screen's area for windows.
    BRect ScreenFrame() const;
    void SetMousePosition(int32 x, int32 y);
    // The system clipboard, mirrored: reading never waits for the desktop.
    std::string ClipboardText() const;
    void SetClipboardText(const std::string& text);

    // For tests: a copy of the frame the window published last (a null image before any; not
    // on the GUI thread, since it waits while the window draws), and a way to run a function on
    // the GUI thread with the window's real widget, as the desktop would.
    QImage PublishedFrame(int32 id) const;
    void WithWidget(int32 id, std::function<void(FrameWidget*)> task);
    // On the GUI thread: whether messages for the window wait in the outbox.
    bool OutboxPending(int32 id) const;
    // On the GUI thread: the window's widget, or null.
    FrameWidget* WidgetForTesting(int32 id) const;
    // Runs a task on the GUI thread.
    void RunOnGuiThread(std::function<void()> task);

    // Called by every kit thread before it uses Qt (fonts, painting). Qt keeps data for such a
    // thread until the thread has fully ended; RunDisplay waits for that, briefly, before it
    // returns, so that the process does not tear Qt down under a thread that is still ending.
    static void NoteQtThread();

    // Called on the GUI thread by the widgets.
    void Post(int32 id, BMessage message, bool toFocus);
    void NoteModifiers(uint32 modifiers) { modifiers_.store(modifiers); }
    void NoteActive(int32 id, bool active);
    DisplayInputState InputState(int32 id) const;
    // Called on the GUI thread with the desktop's clipboard text.
    void NoteClipboard(const std::string& text);
    void DrainCommands();
    void RetryOutboxes();
    void PulseDue(int32 id);

private:
    struct Record {
        BMessenger window;
        BMessenger focus;
        std::shared_ptr<SharedFrame> frame;
        // Changed since the GUI thread last took it.
        std::vector<BRect> changed;
        bool frameQueued = false;
        DisplayInputState input;
        std::atomic<bool> pulseOutstanding{false};
    };

    DisplayServer() = default;
    void Enqueue(std::function<void()> command);
    std::shared_ptr<Record> Find(int32 id) const;
    void ShowLatestFrame(int32 id);

    std::atomic<bool> open_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint32> modifiers_{0};
    std::atomic<int32> active_{-1};
    std::atomic<int32> lastActive_{-1};
    std::atomic<int32> nextId_{1};

    mutable std::mutex mutex_;
    std::map<int32, std::shared_ptr<Record>> records_;
    std::deque<std::function<void()>> commands_;
    bool wakePosted_ = false;
    std::string clipboard_;
    rgb_color menuBackground_ = {219, 219, 219, 255};
    BRect screen_ = BRect(0, 0, 1023, 767);

    // GUI thread only.
    QApplication* app_ = nullptr;
    DisplayBridge* bridge_ = nullptr;
    std::map<int32, FrameWidget*> widgets_;
    struct Pending {
        BMessage message;
        bool toFocus;
    };
    std::map<int32, std::deque<Pending>> outboxes_;
    bool retryScheduled_ = false;
    const void* cursor_ = nullptr;
};
