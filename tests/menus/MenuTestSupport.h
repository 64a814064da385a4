// Driving menus as a user does, headless: the open pop-up menus and what they show, and mouse
// events sent to any window's real widget, by the display server's number.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <app/Message.h>
#include <interface/Rect.h>
#include <kernel/OS.h>

class BWindow;

// One open pop-up, read under its lock.
struct PopUp {
    int32 displayId = -1;
    std::string title;
    BRect frame;              // screen coordinates
    std::vector<BRect> items; // in the pop-up's coordinates, as they show now
    std::vector<std::string> labels;
    int32 selected = -1;
    float scroll = 0;
    bool scrollable = false;

    // The middle of an item on the screen.
    BPoint ItemPoint(int32 index) const;
    int32 IndexOf(const std::string& label) const;
};

// The pop-ups open now, in the order their windows were made.
std::vector<PopUp> OpenPopUps();
// Waits until exactly count pop-ups are open; the last state seen either way.
bool WaitForPopUps(size_t count, std::vector<PopUp>* seen = nullptr);
// Waits until exactly count pop-ups are open and the one at index has the item selected: a
// key or a move reaches the pop-up's own thread, which may still be on its way to it when the
// pop-ups already show.
bool WaitForSelection(size_t count, size_t index, int32 selected, std::vector<PopUp>* seen);

// Mouse events at a point of the screen, for the widget of a window whose frame is given.
void PressAt(int32 displayId, BRect frame, BPoint screen);
void ReleaseAt(int32 displayId, BRect frame, BPoint screen);
void MoveTo(int32 displayId, BRect frame, BPoint screen);
void ClickAt(int32 displayId, BRect frame, BPoint screen);

// The window's display number and frame, read under its lock.
int32 DisplayIdOf(BWindow* window);
BRect FrameOf(BWindow* window);

// Copies of the messages a window (or anything) was sent, for waiting on.
class MessageLog {
public:
    void Add(const BMessage& message);
    // The first message with the code, waited for; false at the deadline.
    bool WaitFor(uint32 what, BMessage* found = nullptr, bigtime_t limit = 5000000);
    std::vector<BMessage> Messages() const;
    size_t Count(uint32 what) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::vector<BMessage> messages_;
};
