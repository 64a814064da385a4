/*
 * Takes snapshots of the open pop-ups and sends made-up mouse events to a widget, so that a test
 * can look, act and look again. A snapshot is a copy: after a scroll or a change of menu its
 * frames and selection are stale and a new one is needed. The waits poll such snapshots until a
 * condition holds. The message log lets one thread add messages while another waits for them, with
 * one mutex guarding the list.
 */
#include "MenuTestSupport.h"

#include <memory>

#include <QMouseEvent>

#include <interface/MenuLevelView.h>
#include <interface/MenuWindow.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "tests/support/AppWindows.h"
#include "tests/support/WaitUntil.h"

// Item frames are relative to the pop-up, so its corner is added: with frame.left 100 and an item
// from 2 to 52, x is 127. The index is not checked and must be below items.size().
BPoint PopUp::ItemPoint(int32 index) const {
    BRect item = items[size_t(index)];
    return BPoint(frame.left + (item.left + item.right) / 2,
                  frame.top + (item.top + item.bottom) / 2);
}

int32 PopUp::IndexOf(const std::string& label) const {
    for (size_t i = 0; i < labels.size(); i++)
        if (labels[i] == label)
            return int32(i);
    return -1;
}

std::vector<PopUp> OpenPopUps() {
    std::vector<PopUp> found;
    ForEachWindow([&](BWindow* shown) {
        auto* window = dynamic_cast<MenuWindow*>(shown);
        if (window == nullptr || window->IsHidden())
            return;
        PopUp p;
        p.displayId = window->DisplayId();
        p.title = window->Title();
        p.frame = window->Frame();
        const MenuLevelGeometry& g = window->LevelView()->Geometry();
        // Frames and labels are pushed in pairs, so one index serves both lists. A level without a
        // menu leaves both empty.
        for (size_t k = 0; g.menu != nullptr && k < g.menu->items.size(); k++) {
            p.items.push_back(g.ItemFrame(int32(k)));
            p.labels.push_back(g.menu->items[k].label);
        }
        p.selected = window->LevelView()->Selected();
        p.scroll = g.scroll;
        p.scrollable = g.Scrollable();
        found.push_back(std::move(p));
    });
    return found;
}

bool WaitForPopUps(size_t count, std::vector<PopUp>* seen) {
    std::vector<PopUp> now;
    // The predicate stores each look in now, so a timeout still reports the last state polled.
    if (!WaitUntil([&] { return (now = OpenPopUps()).size() == count; })) {
        if (seen != nullptr)
            *seen = now;
        return false;
    }
    // What it shows may still be on its way: wait for a second look that agrees.
    snooze(20000);
    now = OpenPopUps();
    if (seen != nullptr)
        *seen = now;
    // The second look decides: a pop-up that opened or closed during the pause makes this false.
    return now.size() == count;
}

bool WaitForSelection(size_t count, size_t index, int32 selected, std::vector<PopUp>* seen) {
    std::vector<PopUp> now;
    bool shown = WaitUntil([&] {
        now = OpenPopUps();
        // The order matters: the size and index tests keep now[index] within bounds.
        return now.size() == count && index < count && now[index].selected == selected;
    });
    if (seen != nullptr)
        *seen = now;
    return shown;
}

namespace {

void Mouse(int32 displayId, BRect frame, BPoint screen, QEvent::Type type, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
    // A point outside the frame is allowed and gives local coordinates below zero or past the
    // edge, as a grabbed pointer does.
    QPointF local(screen.x - frame.left, screen.y - frame.top);
    QPointF global(screen.x, screen.y);
    SendToDisplay(displayId, [=] {
        return new QMouseEvent(type, local, global, button, buttons, Qt::NoModifier);
    });
}

} // namespace

void PressAt(int32 displayId, BRect frame, BPoint screen) {
    // Qt's last argument is the state after the event: the left button is held after a press, none
    // after a release.
    Mouse(displayId, frame, screen, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
}

void ReleaseAt(int32 displayId, BRect frame, BPoint screen) {
    Mouse(displayId, frame, screen, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
}

void MoveTo(int32 displayId, BRect frame, BPoint screen) {
    Mouse(displayId, frame, screen, QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
}

void ClickAt(int32 displayId, BRect frame, BPoint screen) {
    PressAt(displayId, frame, screen);
    ReleaseAt(displayId, frame, screen);
}

int32 DisplayIdOf(BWindow* window) {
    int32 id = -1;
    if (window->Lock()) {
        id = window->DisplayId();
        window->Unlock();
    }
    return id;
}

BRect FrameOf(BWindow* window) {
    return window->Frame();
}

void MessageLog::Add(const BMessage& message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    added_.notify_all();
}

bool MessageLog::WaitFor(uint32 what, BMessage* found, bigtime_t limit) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a message logged earlier counts at once. Nothing
    // is consumed: a second wait for the same code finds the same first message unless Clear ran.
    bool seen = added_.wait_for(lock, std::chrono::microseconds(limit), [&] {
        for (const BMessage& m : messages_)
            if (m.what == what)
                return true;
        return false;
    });
    if (seen && found != nullptr) {
        for (const BMessage& m : messages_)
            if (m.what == what) {
                *found = m;
                break;
            }
    }
    return seen;
}

std::vector<BMessage> MessageLog::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

size_t MessageLog::Count(uint32 what) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const BMessage& m : messages_)
        n += m.what == what;
    return n;
}

void MessageLog::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}
