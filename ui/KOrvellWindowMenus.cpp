// The menus of a chat window. Until they are built the window carries an empty bar with the
// menu bar's name and height, so that the chat view sits where it will sit under the real one.
#include <cmath>

#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>

#include "app/WindowPlacement.h"
#include "ui/KOrvellWindow.h"

namespace {

// Above and below the menu font's line, as a menu bar has.
constexpr float kMenuBarPadding = 3;

} // namespace

BView* KOrvellWindow::MakeMenuBar() {
    menu_info info;
    get_menu_info(&info);
    BFont font;
    font.SetFamilyAndStyle(info.f_family, info.f_style);
    font.SetSize(info.font_size);
    float height = std::ceil(FontLineHeight(font)) + 2 * kMenuBarPadding + 1;
    auto* bar = new BView(BRect(0, 0, Bounds().right, height - 1), kMenuBarName,
                          B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW);
    bar->SetViewColor(info.background_color);
    return bar;
}

void KOrvellWindow::UpdateFontMenu() {}

void KOrvellWindow::MenusBeginning() {}
