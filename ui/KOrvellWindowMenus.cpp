// The menus of a chat window, built and kept up to date by KChatMenus.
#include <interface/MenuBar.h>

#include "ui/KChatMenus.h"
#include "ui/KOrvellWindow.h"

BView* KOrvellWindow::MakeMenuBar() {
    return KChatMenus::MakeMenuBar();
}

void KOrvellWindow::UpdateFontMenu() {
    KChatMenus::UpdateFontMenu(this);
}

void KOrvellWindow::MenusBeginning() {
    KChatMenus::MenusBeginning(this);
}
