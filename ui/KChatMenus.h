// The menus of a chat window: the bar (named kMenuBarName) with "Orvell", "Edit", "Font" (with
// "Size"), "Command" and "Channel", and keeping them truthful to the focus, the selection, the
// connection and the chat view's font.
#pragma once

#include <string>
#include <vector>

class BMenu;
class BMenuBar;
class KOrvellWindow;
class KWindowSlots;

class KChatMenus {
public:
    // An installed font family with its styles in the platform's order.
    struct FontFamily {
        std::string name;
        std::vector<std::string> styles;
    };

    // The whole bar, built once per window. Items aimed at the window keep the default
    // target; the About, Reload config and Quit items are aimed at the application.
    static BMenuBar* MakeMenuBar();
    // "Font": the "Size" submenu, a separator, then one item per family, sorted by bytes.
    static BMenu* MakeFontMenu();
    static BMenu* MakeFontMenu(std::vector<FontFamily> families);
    // The installed families as the platform lists them, the list refreshed first.
    static std::vector<FontFamily> InstalledFonts();

    // Marks the chat view's family, style and size.
    static void UpdateFontMenu(KOrvellWindow* window);
    // The Channel menu: one item per window slot, rebuilt from the slot list.
    static void BuildChannelMenu(BMenu* menu, const KWindowSlots& windows);
    // Enabling and marks before the menus are used; the Channel menu rebuilt.
    static void MenusBeginning(KOrvellWindow* window);
};
