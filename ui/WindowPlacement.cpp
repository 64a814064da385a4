#include "ui/WindowPlacement.h"

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Font.h>
#include <interface/Window.h>

BRect DeskbarFrame() {
    BMessenger deskbar(kDeskbarSignature);
    if (!deskbar.IsValid())
        return BRect();
    BMessage query(B_GET_PROPERTY);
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

BWindow* FrontWindow() {
    if (be_app == nullptr)
        return nullptr;
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        BWindow* window = be_app->WindowAt(i);
        // A window that is closing fails to lock and is passed over.
        BMessenger messenger(window);
        if (window == nullptr || !messenger.LockTarget())
            continue;
        bool front = window->IsFront();
        window->Unlock();
        if (front)
            return window;
    }
    return nullptr;
}

BPoint DefaultWindowOrigin() {
    return DeskbarFrame().Contains(kDeskbarProbe) ? kDeskbarOrigin : kDefaultOrigin;
}

float FontLineHeight(const BFont& font) {
    font_height height;
    font.GetHeight(&height);
    return height.ascent + height.descent + height.leading;
}
