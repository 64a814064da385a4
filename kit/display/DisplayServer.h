// The display server: the real top-level windows, on the process's main thread (Qt's GUI
// thread).
//
// Windows call in from their own threads; every call here returns at once. What a window hands
// over (what changed in its frame, its title, frame rectangle, visibility, the caret for the
// input method, the clipboard text) is queued under a mutex of the server's own and applied on
// the GUI thread. A window's frame itself is read where the window draws it (SharedFrame).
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

#include <app/Messenger.h>
#include <interface/DisplayProtocol.h>

class DisplayBridge;
class FrameWidget;
class QApplication;

class DisplayServer final : public DisplayLink {
public:
    static DisplayServer& Instance();

    // BDisplayHost. OpenDisplay makes the Qt application on the calling thread, which must be
    // the main thread; with no desktop to reach (no DISPLAY nor WAYLAND_DISPLAY, and no
    // QT_QPA_PLATFORM) it uses Qt's offscreen platform and says so on standard error.
    void OpenDisplay() override;
    void RunDisplay() override;
    void StopDisplay() override;
    // cursor points at its DisplayCursor (interface/DisplayProtocol.h).
    void SetCursor(const void* cursor) override;
    bool IsOpen() const { return open_.load(); }
    // Whether RunDisplay's loop is running now.
    bool IsRunning() const { return running_.load(); }

    // DisplayLink, for the windows: see interface/DisplayProtocol.h.
    int32 CreateWindow(const BLooper* window, const DisplayWindowSpec& spec,
                       std::shared_ptr<SharedFrame> frame) override;
    void DestroyWindow(int32 id) override;
    void ShowWindow(int32 id, bool show) override;
    void MinimizeWindow(int32 id, bool minimize) override;
    void ActivateWindow(int32 id) override;
    void SetWindowTitle(int32 id, const std::string& title) override;
    void SetWindowFrame(int32 id, BRect frame) override;
    void SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                       float maxHeight) override;
    void PublishFrame(int32 id, const std::vector<BRect>& changed) override;
    void SetInputState(int32 id, const DisplayInputState& state) override;
    void ResetInputMethod(int32 id) override;
    void ResizeHandled(int32 id) override;
    uint32 Modifiers() const override { return modifiers_.load(); }
    int32 FrontWindow() const override;
    rgb_color MenuBackground() const override;
    BRect ScreenFrame() const override;
    void SetMousePosition(int32 x, int32 y) override;
    std::string ClipboardText() const override;
    void SetClipboardText(const std::string& text) override;
    // Qt keeps data for such a thread until the thread has fully ended; RunDisplay waits for
    // that, briefly, before it returns, so that the process does not tear Qt down under a
    // thread that is still ending.
    void NoteQtThread() override;
    // Links: Qt's desktop services, on the GUI thread.
    void OpenURL(const std::string& url) override;
    void ShowWindowInactive(int32 id) override;
    void SetUrgent(int32 id, bool urgent) override;
    void Notify(const std::string& summary, const std::string& body) override;

    // The active window, or -1. Readable from any thread.
    int32 ActiveWindow() const { return active_.load(); }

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

    // Called on the GUI thread by the widgets.
    void Post(int32 id, BMessage message, bool toFocus);
    void NoteModifiers(uint32 modifiers) { modifiers_.store(modifiers); }
    void NoteActive(int32 id, bool active);
    DisplayInputState InputState(int32 id) const;
    // Called on the GUI thread with the desktop's clipboard text.
    void NoteClipboard(const std::string& text);
    void DrainCommands();
    void RetryOutboxes();

private:
    struct Record {
        BMessenger window;
        BMessenger focus;
        std::shared_ptr<SharedFrame> frame;
        // Changed since the GUI thread last took it.
        std::vector<BRect> changed;
        bool frameQueued = false;
        DisplayInputState input;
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
    DisplayCursor cursor_ = DisplayCursor::Default;
};
