// A window: a looper with a tree of views, shown as a real top-level window by the display
// server.
//
// The window is made hidden and locked by the constructing thread; the first Show starts its
// loop. Its views draw into the window's back buffer on the window's thread; the finished
// frame is handed to the display server without waiting. Everything the desktop reports (keys,
// mouse, wheel, resizing, moving, activation, the input method, the close box) arrives as a
// posted message: keys go to the focus view, mouse events to the view under the pointer, the
// close box posts B_QUIT_REQUESTED.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <app/Looper.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>

class BMessageRunner;
class BView;
class WindowCanvas;

enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

enum window_look {
    B_BORDERED_WINDOW_LOOK = 20,
    B_NO_BORDER_WINDOW_LOOK = 19,
    B_TITLED_WINDOW_LOOK = 1,
    B_DOCUMENT_WINDOW_LOOK = 11,
    B_MODAL_WINDOW_LOOK = 3,
    B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_SUBSET_WINDOW_FEEL = 2,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_MODAL_ALL_WINDOW_FEEL = 3,
    B_FLOATING_SUBSET_WINDOW_FEEL = 5,
    B_FLOATING_APP_WINDOW_FEEL = 4,
    B_FLOATING_ALL_WINDOW_FEEL = 6,
};

// Window flags.
enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

// The default pulse rate, half a second.
constexpr bigtime_t B_DEFAULT_PULSE_RATE = 500000;

class BWindow : public BLooper {
public:
    // frame is the content area in screen coordinates.
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    // Deletes the views. Runs on the window's thread after its loop has ended.
    ~BWindow() override;

    // Keys go to the focus view (after the Command shortcuts), mouse events to the view under
    // the pointer (or to the view that took the button), the wheel to the view under the
    // pointer; the desktop's resize, move and activate messages update the window.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    void Quit() override;

    // Hooks.
    virtual void FrameMoved(BPoint /*newPosition*/) {}
    virtual void FrameResized(float /*newWidth*/, float /*newHeight*/) {}
    virtual void WindowActivated(bool /*active*/) {}
    // Called before a menu of the window's key menu bar is used.
    virtual void MenusBeginning() {}
    virtual void MenusEnded() {}
    // Minimize(true) minimizes, Minimize(false) restores. Also called when the user minimizes
    // or restores the window.
    virtual void Minimize(bool minimize);

    // The first Show starts the window's loop. When its thread cannot start, the window is not
    // shown and is destroyed before Show returns false: its messengers find it gone. A window
    // that runs may be closed at any moment after, so only this result tells the two apart.
    bool Show();
    // The first show without taking the activation from the window that has it (a window that
    // appears on its own, not at the user's request); later ones are as Show.
    bool ShowInactive();
    // The desktop's urgency hint, until the window is activated.
    void SetUrgent(bool urgent);
    void Hide();
    bool IsHidden() const;
    bool IsMinimized() const;
    void Activate(bool active = true);
    bool IsActive() const;
    // Whether this is the program's frontmost window: the active one, or, while none of the
    // program's windows is active, the one that was active last. May be asked from any thread.
    bool IsFront() const;

    // The content area in screen coordinates. Frame and Title may be asked from any thread.
    BRect Frame() const;
    BRect Bounds() const;
    void MoveBy(float dx, float dy);
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void ResizeBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    void SetTitle(const char* title);
    const char* Title() const;
    window_look Look() const { return look_; }
    window_feel Feel() const { return feel_; }
    uint32 Flags() const { return flags_; }

    // The view tree: the window's children are the children of its top view, which covers the
    // whole content area.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    BView* FindView(BPoint where) const;
    BView* CurrentFocus() const { return focus_; }

    // Draws what is invalid now and publishes the frame, instead of after the current message.
    void UpdateIfNeeded();

    // Views with B_PULSE_NEEDED get Pulse at this rate (0: never) while the window is shown.
    // The kit's text views and scroll bars only use it while a mouse button is held (to scroll
    // a selection on, to repeat a held arrow): a window that has no other such view pulses
    // only then, and sleeps otherwise.
    void SetPulseRate(bigtime_t rate);
    bigtime_t PulseRate() const { return pulseRate_; }

    // Command shortcuts. A Command key is matched against the key menu bar first, then this
    // list, then goes to the focus view. key is a character, compared without case; modifiers
    // beyond B_COMMAND_KEY (B_SHIFT_KEY, B_CONTROL_KEY, B_OPTION_KEY) must match too. Every
    // window starts with Command+X, C, V, A and Z, which send B_CUT, B_COPY, B_PASTE,
    // B_SELECT_ALL and B_UNDO to the focus view.
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
    void RemoveShortcut(uint32 key, uint32 modifiers);
    void SetKeyMenuBar(BView* menuBar) { keyMenuBar_ = menuBar; }
    BView* KeyMenuBar() const { return keyMenuBar_; }

    // The display server's number for this window.
    int32 DisplayId() const { return displayId_; }

protected:
    BHandler* ResolvePreferredHandler() override;
    // Takes the window out of the application's list before it goes.
    void LoopEnded() override;

private:
    friend class BView;
    struct Shortcut {
        uint32 key;
        uint32 modifiers;
        std::unique_ptr<BMessage> message;
        BHandler* target; // null: the focus view
    };

    void Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags);
    void InstallDefaultShortcuts();
    bool HandleShortcut(BMessage* message);
    void HandleKey(BMessage* message, BHandler* handler, bool down);
    void HandleMouse(BMessage* message);
    void HandleWheel(BMessage* message);
    void HandleResized(BMessage* message);
    void HandleMoved(BMessage* message);
    void HandleActivated(BMessage* message);
    // Show and ShowInactive: the first show starts the loop, and activates the window or not.
    bool ShowFirstTime(bool activate);
    void HandlePulse();
    void ApplyFrame(BRect frame, bool tellDisplay);
    void SetFocus(BView* view, bool focus);
    void ViewDetached(BView* view);
    void InvalidateWindowRect(BRect rect);
    void ScrollViewBits(BView* view, float dx, float dy);
    void RequestUpdate();
    // Draws now if a frame is due, else asks the display to say when it is.
    void RenderWhenDue();
    // Moves the pixels of the pending scrolls; those left are what moved.
    void ApplyPendingScrolls();
    void ReturnBurstMemory();
    void Render();
    void PublishInputState();
    bool PulseWanted(const BView* view) const;
    void UpdatePulse();
    void ForEachView(BView* view, const std::function<void(BView*)>& f);

    int32 displayId_;
    window_look look_;
    window_feel feel_;
    uint32 flags_;
    std::unique_ptr<BView> top_;
    BView* focus_ = nullptr;
    BView* mouseView_ = nullptr; // the view that took the pressed button
    BView* hoverView_ = nullptr; // the view the pointer was last over
    BView* keyMenuBar_ = nullptr;
    std::vector<Shortcut> shortcuts_;
    std::unique_ptr<WindowCanvas> canvas_;
    std::vector<BRect> dirty_;
    // Pixels of a view's visible rectangle to move by (dx, dy) before the next frame is drawn.
    struct PendingScroll {
        BRect rect;
        int dx;
        int dy;
    };
    std::vector<PendingScroll> pendingScrolls_;
    bigtime_t lastFrame_ = 0;
    bool frameDueAsked_ = false;
    // A key or an input method's text came since the last frame: the next frame shows it at
    // once, whatever the frame rate would hold back.
    bool inputSinceFrame_ = false;
    int64 handledSinceTrim_ = 0;
    bool updatePosted_ = false;
    bool everShown_ = false;
    bool rendered_ = false;
    std::atomic<bool> shown_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> minimized_{false};
    bigtime_t pulseRate_ = B_DEFAULT_PULSE_RATE;
    uint32 mouseButtons_ = 0;
    std::unique_ptr<BMessageRunner> pulse_; // while the window pulses
    bigtime_t pulseRunning_ = 0;            // its rate, 0 for none

    // Read from other threads.
    mutable std::mutex stateMutex_;
    BRect frame_;
    std::string title_;
};
