// What the interface kit and the display server say to each other: the one header they share.
//
// The interface kit reaches the display only through DisplayLink, and the display server
// includes nothing of the interface kit but this header (and, through it, the kit's plain
// values: rectangles, colours, and the key, modifier and button constants of the messages it
// posts). The program never includes it.
//
// Every call returns at once: the display never waits for a window, nor a window for the
// display. What the desktop reports goes back to a window as a posted message.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include <app/Application.h>
#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Rect.h>
#include <support/SupportDefs.h>

class BLooper;

// A new top-level window.
struct DisplayWindowSpec {
    BRect frame; // content area in screen coordinates
    std::string title;
    bool closable = true;
    bool minimizable = true;
    bool zoomable = true;
    bool resizable = true;
    bool dialog = false; // a modal-looking window (alerts)
    bool popUp = false;  // a menu: no frame, over everything, takes the pointer and the keys
};

// What a window tells the display about its focus view for the desktop's input method.
struct DisplayInputState {
    bool enabled = false;
    BRect caret;             // in window coordinates
    std::string surrounding; // UTF-8 around the caret
    int32_t cursor = 0;      // byte offsets into surrounding
    int32_t anchor = 0;

    bool operator==(const DisplayInputState&) const = default;
};

// A window's frame, drawn by the window's thread and read by the display in place: no copy of
// it is ever made to hand it over. The window holds the mutex while it draws a frame, so that
// the display never reads half of one; the display only ever tries the mutex and, while the
// window holds it, shows what it showed before and looks again a moment later.
struct SharedFrame {
    std::mutex mutex;
    // Guarded by the mutex.
    QImage image;
};

// The pointer's shapes. Each cursor of BApplication::SetCursor (B_HAND_CURSOR and the others
// of interface/InterfaceDefs.h) points at its shape.
enum class DisplayCursor : uint8 { Default, Hand, IBeam };

class DisplayLink : public BDisplayHost {
public:
    // Windows are numbered by the display. Key and input-method messages go to the looper's
    // preferred handler (a window's focus view), the others to the looper itself; the looper
    // is only addressed through messengers, never followed.
    virtual int32 CreateWindow(const BLooper* window, const DisplayWindowSpec& spec,
                               std::shared_ptr<SharedFrame> frame) = 0;
    virtual void DestroyWindow(int32 id) = 0;
    virtual void ShowWindow(int32 id, bool show) = 0;
    virtual void MinimizeWindow(int32 id, bool minimize) = 0;
    virtual void ActivateWindow(int32 id) = 0;
    virtual void SetWindowTitle(int32 id, const std::string& title) = 0;
    virtual void SetWindowFrame(int32 id, BRect frame) = 0;
    virtual void SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                               float maxHeight) = 0;
    // These rectangles of the window's frame changed; the display shows them when it gets to
    // it.
    virtual void PublishFrame(int32 id, const std::vector<BRect>& changed) = 0;
    virtual void SetInputState(int32 id, const DisplayInputState& state) = 0;
    // The input method drops what it was composing (the view kept it as typed text).
    virtual void ResetInputMethod(int32 id) = 0;
    // The window has handled a B_WINDOW_RESIZED; the next size, if any, may follow.
    virtual void ResizeHandled(int32 id) = 0;

    // Desktop state, readable from any thread.
    virtual uint32 Modifiers() const = 0;
    // The program's frontmost window: the active one, else the one active last; -1 for none.
    virtual int32 FrontWindow() const = 0;
    virtual rgb_color MenuBackground() const = 0;
    // The primary screen's area for windows.
    virtual BRect ScreenFrame() const = 0;
    virtual void SetMousePosition(int32 x, int32 y) = 0;
    // The system clipboard, mirrored: reading never waits for the desktop.
    virtual std::string ClipboardText() const = 0;
    virtual void SetClipboardText(const std::string& text) = 0;

    // Called by every kit thread before it uses Qt (fonts, painting), so that the display
    // outlives what Qt keeps for the thread.
    virtual void NoteQtThread() = 0;

    // Links: the desktop's handler opens the address (checked by the caller).
    virtual void OpenURL(const std::string& url) = 0;
    // Attention without the focus.
    // Shows a window for the first time without taking the activation from the active one.
    virtual void ShowWindowInactive(int32 id) = 0;
    // Sets the desktop's urgency hint of a window that is not active; activating the window
    // clears it (false asks nothing more).
    virtual void SetUrgent(int32 id, bool urgent) = 0;
    // A desktop notification through the session bus's notification service; nothing, and no
    // error, when there is no bus or no such service.
    virtual void Notify(const std::string& summary, const std::string& body) = 0;

    // frames: a frame some of whose pixels were moved inside it before the rest was drawn
    // (a log that scrolls). Each scroll moved the pixels of its rectangle by (dx, dy), clipped
    // to the rectangle, in the order given; `changed` is what was drawn afterwards. A display
    // that can move what it shows in the same way need only put `changed` after doing so; by
    // default every moved rectangle is shown as changed.
    struct FrameScroll {
        BRect rect;
        int32 dx = 0;
        int32 dy = 0;
    };
    virtual void PublishScrolledFrame(int32 id, const std::vector<FrameScroll>& scrolls,
                                      const std::vector<BRect>& changed) {
        std::vector<BRect> all;
        for (const FrameScroll& scroll : scrolls)
            all.push_back(scroll.rect);
        all.insert(all.end(), changed.begin(), changed.end());
        PublishFrame(id, all);
    }

protected:
    ~DisplayLink() override = default;
};

// The display server.
DisplayLink& display_link();
