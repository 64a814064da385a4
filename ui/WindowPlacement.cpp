/*
 * Works out where windows go from the Deskbar's reply, the application's window list and plain
 * rectangle arithmetic. Functions that inspect windows share one visitor, which holds a single
 * window's lock during each callback. The cascade and centring functions touch no windows: callers
 * pass in the origins and rectangles.
 */
#include "ui/WindowPlacement.h"

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Font.h>
#include <interface/Window.h>

#include <algorithm>
#include <cmath>
#include <functional>

BRect DeskbarFrame() {
    BMessenger deskbar(kDeskbarSignature);
    if (!deskbar.IsValid())
        return BRect();
    BMessage query(B_GET_PROPERTY);
    // Specifiers resolve last added first, so this asks for the Frame of the Window named Deskbar.
    query.AddSpecifier("Frame");
    query.AddSpecifier("Window", "Deskbar");
    BMessage reply;
    if (deskbar.SendMessage(&query, &reply, kDeskbarDeliveryTimeout, kDeskbarReplyTimeout) != B_OK)
        return BRect();
    BRect frame;
    if (reply.what != B_REPLY || reply.FindRect("result", &frame) != B_OK)
        return BRect();
    return frame;
}

namespace {

// Calls `visit` with each of the application's windows locked, until it returns false. A
// window that is closing fails to lock and is passed over.
void VisitLockedWindows(const std::function<bool(BWindow*)>& visit) {
    if (be_app == nullptr)
        return;
    // The count is read afresh on each pass because windows can come and go during the walk.
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        BWindow* window = be_app->WindowAt(i);
        BMessenger messenger(window);
        if (window == nullptr || !messenger.LockTarget())
            continue;
        const bool more = visit(window);
        window->Unlock();
        if (!more)
            return;
    }
}

} // namespace

BWindow* FrontWindow() {
    BWindow* front = nullptr;
    VisitLockedWindows([&](BWindow* window) {
        if (window->IsFront())
            front = window;
        return front == nullptr;
    });
    return front;
}

BPoint DefaultWindowOrigin() {
    // A failed query gives an invalid rectangle, which contains no point, so the default origin is
    // used.
    return DeskbarFrame().Contains(kDeskbarProbe) ? kDeskbarOrigin : kDefaultOrigin;
}

float FontLineHeight(const BFont& font) {
    font_height height;
    font.GetHeight(&height);
    return height.ascent + height.descent + height.leading;
}

BPoint CascadeOrigin(const std::vector<BPoint>& taken, BRect screen, BPoint start, float width,
                     float height) {
    const float step = kWindowCascade;
    // Counts the steps that keep a window inside, the starting one included. With 663 pixels of
    // room and a height of 300, floor(363 / 16) + 1 gives 23 rows. A negative result is raised to
    // 1 below, so the modulo never divides by zero.
    auto fits = [&](float room, float size) { return int32(std::floor((room - size) / step)) + 1; };
    const int32 rows = std::max<int32>(1, fits(screen.bottom - start.y, height));
    const int32 spots = std::max<int32>(1, fits(screen.right - start.x, width));
    auto spot = [&](int32 k) {
        return BPoint(start.x + float(k) * step, start.y + float(k % rows) * step);
    };
    // A window the desktop moved a little still holds its spot.
    auto near = [&](BPoint a, BPoint b) {
        // Neighbouring spots differ by a full step in x, so with a strict half-step limit an
        // origin holds at most one spot.
        return std::fabs(a.x - b.x) < step / 2 && std::fabs(a.y - b.y) < step / 2;
    };
    auto holders = [&](int32 k) {
        return std::count_if(taken.begin(), taken.end(),
                             [&](BPoint origin) { return near(origin, spot(k)); });
    };
    int32 best = 0;
    long fewest = holders(0);
    // Stops at the first free spot. The strict comparison keeps the earliest of equals, so when
    // each spot has one holder the first is reused, then the second.
    for (int32 k = 1; k < spots && fewest > 0; k++) {
        if (long count = holders(k); count < fewest) {
            best = k;
            fewest = count;
        }
    }
    return spot(best);
}

std::vector<BPoint> WindowOrigins() {
    std::vector<BPoint> origins;
    VisitLockedWindows([&](BWindow* window) {
        if (!window->IsHidden())
            origins.push_back(window->Frame().LeftTop());
        return true;
    });
    return origins;
}

BPoint CentredOver(BRect over, BRect screen, float width, float height) {
    auto place = [](float start, float span, float size, float low, float room) {
        const float centred = std::round(start + (span - size) / 2);
        // The lower bound is applied last, so an oversized window starts at the screen's edge. For
        // a start of 900, span 200, size 300 and a screen of 1024 from 0, the centred 850 becomes
        // 724.
        return std::max(low, std::min(centred, low + room - size));
    };
    // BRect edges are inclusive, so a pixel count is Width() or Height() plus 1.
    return BPoint(place(over.left, over.Width() + 1, width, screen.left, screen.Width() + 1),
                  place(over.top, over.Height() + 1, height, screen.top, screen.Height() + 1));
}
