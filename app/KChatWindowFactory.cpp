#include "app/KChatWindowFactory.h"

#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>

#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

namespace {

// The default size, on the first free spot of the cascade across the screen.
BRect NewWindowFrame() {
    BPoint origin = CascadeOrigin(WindowOrigins(), screen_frame(), DefaultWindowOrigin(),
                                  kWindowWidth, kWindowHeight);
    return BRect(origin, origin + BPoint(kWindowWidth, kWindowHeight));
}

// The font of the private window's chat view, read with that window locked.
bool PrivateWindowFont(const KWindowSlots& windows, BFont* font) {
    for (const KWindowSlots::Slot& slot : windows.Copy()) {
        if (!slot.isPrivate || slot.window == nullptr || !slot.handle.LockTarget())
            continue;
        BView* view = slot.window->FindView(kChatViewName);
        if (view != nullptr)
            view->GetFont(font);
        slot.window->Unlock();
        return view != nullptr;
    }
    return false;
}

} // namespace

BWindow* KChatWindowFactory::MakeChannelWindow(const std::string& channel,
                                               const KChatWindowLink& link) {
    auto* window = new KOrvellWindow(NewWindowFrame(), channel.c_str());
    window->SetTarget(channel);
    window->SetConnection(link);
    // The new window is not running yet and belongs to this thread until it is shown. Without
    // a private window it keeps the settings' font, which its constructor gave it.
    BFont font;
    if (link.windows != nullptr && PrivateWindowFont(*link.windows, &font)) {
        if (BView* view = window->FindView(kChatViewName))
            view->SetFont(&font, B_FONT_ALL);
    }
    window->UpdateFontMenu();
    return window;
}
