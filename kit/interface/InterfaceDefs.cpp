// The desktop services the program asks for directly.
#include <interface/InterfaceDefs.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include <interface/Font.h>

#include "DisplayProtocol.h"
#include "LinkFinder.h"

namespace {

// What the cursors point at: the display reads the shape through the pointer.
constexpr DisplayCursor kDefaultCursor = DisplayCursor::Default;
constexpr DisplayCursor kHandCursor = DisplayCursor::Hand;
constexpr DisplayCursor kIBeamCursor = DisplayCursor::IBeam;

// -1: not read yet; 0 or 1 otherwise.
std::atomic<int> gFocusFollowsMouse{-1};

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0')
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config";
}

// The window manager settings that say focus follows the pointer: KDE's and Xfce's files.
bool DesktopFocusFollowsMouse() {
    std::ifstream kwin(ConfigHome() + "/kwinrc");
    std::string line;
    while (std::getline(kwin, line)) {
        if (line.rfind("FocusPolicy=", 0) == 0)
            return line.find("Mouse") != std::string::npos;
    }
    std::ifstream xfwm(ConfigHome() + "/xfce4/xfconf/xfce-perchannel-xml/xfwm4.xml");
    while (std::getline(xfwm, line)) {
        if (line.find("\"click_to_focus\"") != std::string::npos)
            return line.find("value=\"false\"") != std::string::npos;
    }
    return false;
}

} // namespace

const void* const B_CURSOR_SYSTEM_DEFAULT = &kDefaultCursor;
const void* const B_HAND_CURSOR = &kHandCursor;
const void* const B_I_BEAM_CURSOR = &kIBeamCursor;

uint32 modifiers() {
    return display_link().Modifiers();
}

bool focus_follows_mouse() {
    int value = gFocusFollowsMouse.load();
    if (value < 0) {
        value = DesktopFocusFollowsMouse() ? 1 : 0;
        int expected = -1;
        gFocusFollowsMouse.compare_exchange_strong(expected, value);
        value = gFocusFollowsMouse.load();
    }
    return value == 1;
}

void set_focus_follows_mouse(bool follow) {
    gFocusFollowsMouse.store(follow ? 1 : 0);
}

status_t set_mouse_position(int32 x, int32 y) {
    display_link().SetMousePosition(x, y);
    return B_OK;
}

status_t open_with_desktop(const char* url) {
    // Only what the link finder would give goes out: no other scheme, no spaces nor control
    // characters that a handler could take for something else.
    if (url == nullptr || !LinkFinder::IsLink(url))
        return B_BAD_VALUE;
    display_link().OpenURL(url);
    return B_OK;
}

void notify_desktop(const std::string& summary, const std::string& body) {
    display_link().Notify(summary, body);
}

BRect screen_frame() {
    return display_link().ScreenFrame();
}

status_t get_menu_info(menu_info* info) {
    if (info == nullptr)
        return B_BAD_VALUE;
    *info = menu_info();
    info->background_color = display_link().MenuBackground();
    info->font_size = be_plain_font->Size();
    be_plain_font->GetFamilyAndStyle(&info->f_family, &info->f_style);
    return B_OK;
}
