// Keys, modifiers, mouse buttons, view and window constants, and the desktop services the
// program asks for directly.
//
// On Linux the Ctrl key is the Command key (B_COMMAND_KEY), Alt is the Control key
// (B_CONTROL_KEY) and the logo key is the Option key (B_OPTION_KEY).
#pragma once

#include <string>

#include <interface/GraphicsDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>
#include <support/SupportDefs.h>

// Bytes of the B_KEY_DOWN "byte" field and values of its "raw_char" field for keys that
// produce no printable character.
enum : uint8 {
    B_BACKSPACE = 0x08,
    B_RETURN = 0x0A,
    B_ENTER = 0x0A,
    B_SPACE = 0x20,
    B_TAB = 0x09,
    B_ESCAPE = 0x1B,
    B_SUBSTITUTE = 0x1A,
    B_LEFT_ARROW = 0x1C,
    B_RIGHT_ARROW = 0x1D,
    B_UP_ARROW = 0x1E,
    B_DOWN_ARROW = 0x1F,
    B_INSERT = 0x05,
    B_DELETE = 0x7F,
    B_HOME = 0x01,
    B_END = 0x04,
    B_PAGE_UP = 0x0B,
    B_PAGE_DOWN = 0x0C,
    B_FUNCTION_KEY = 0x10,
};

// Bits of the "modifiers" field and of modifiers().
enum : uint32 {
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_CAPS_LOCK = 0x00000008,
    B_SCROLL_LOCK = 0x00000010,
    B_NUM_LOCK = 0x00000020,
    B_OPTION_KEY = 0x00000040,
    B_MENU_KEY = 0x00000080,
};

// Bits of the "buttons" field of mouse messages.
enum : uint32 {
    B_PRIMARY_MOUSE_BUTTON = 0x01,
    B_SECONDARY_MOUSE_BUTTON = 0x02,
    B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// The transit argument of BView::MouseMoved.
enum : uint32 {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3,
};

// Resizing modes: how each edge of a view follows its parent's frame when the parent is
// resized. Two bits per edge (1 the near edge, 2 the far edge, 3 the centre); an edge whose
// bits are 0 stays with the parent's left or top. A horizontal constant and a vertical one are
// combined with |.
namespace resizing_detail {
constexpr uint32 kNear = 1;
constexpr uint32 kFar = 2;
constexpr uint32 kCentre = 3;
constexpr uint32 Rule(uint32 left, uint32 top, uint32 right, uint32 bottom) {
    return left | (top << 2) | (right << 4) | (bottom << 6);
}
} // namespace resizing_detail

enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = resizing_detail::Rule(resizing_detail::kNear, 0, resizing_detail::kNear, 0),
    B_FOLLOW_RIGHT = resizing_detail::Rule(resizing_detail::kFar, 0, resizing_detail::kFar, 0),
    B_FOLLOW_LEFT_RIGHT =
        resizing_detail::Rule(resizing_detail::kNear, 0, resizing_detail::kFar, 0),
    B_FOLLOW_H_CENTER =
        resizing_detail::Rule(resizing_detail::kCentre, 0, resizing_detail::kCentre, 0),
    B_FOLLOW_TOP = resizing_detail::Rule(0, resizing_detail::kNear, 0, resizing_detail::kNear),
    B_FOLLOW_BOTTOM = resizing_detail::Rule(0, resizing_detail::kFar, 0, resizing_detail::kFar),
    B_FOLLOW_TOP_BOTTOM =
        resizing_detail::Rule(0, resizing_detail::kNear, 0, resizing_detail::kFar),
    B_FOLLOW_V_CENTER =
        resizing_detail::Rule(0, resizing_detail::kCentre, 0, resizing_detail::kCentre),
    B_FOLLOW_ALL = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
    B_FOLLOW_ALL_SIDES = B_FOLLOW_ALL,
};

// View flags.
enum : uint32 {
    B_WILL_DRAW = 0x00000001,
    B_PULSE_NEEDED = 0x00000002,
    B_FRAME_EVENTS = 0x00000004,
    B_NAVIGABLE = 0x00000008,
    B_FULL_UPDATE_ON_RESIZE = 0x00000010,
    B_NAVIGABLE_JUMP = 0x00000020,
};

enum orientation { B_HORIZONTAL, B_VERTICAL };

enum alignment { B_ALIGN_LEFT, B_ALIGN_RIGHT, B_ALIGN_CENTER };

// The colour that leaves a view's background undrawn.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};

// Fill patterns of the drawing calls.
struct pattern {
    uint8 data[8];
};
extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;
extern const pattern B_MIXED_COLORS;

// The system menu settings. Only the background colour and the font are the desktop's.
struct menu_info {
    float font_size = 12;
    char f_family[64] = {};
    char f_style[64] = {};
    rgb_color background_color = {219, 219, 219, 255};
    int32 separator = 0;
    bool click_to_open = true;
    bool triggers_always_shown = false;
};
status_t get_menu_info(menu_info* info);

// The modifier keys held at this moment, as far as the desktop has told the program.
uint32 modifiers();

// Whether the desktop gives the keyboard focus to the window under the pointer. False unless
// the desktop's window manager settings say otherwise; set_focus_follows_mouse overrides it for
// this process.
bool focus_follows_mouse();
void set_focus_follows_mouse(bool follow);

// Moves the pointer to a point on the screen. Returns at once.
status_t set_mouse_position(int32 x, int32 y);

// Hands an http, https or irc address to the desktop's handler for it (the user's browser or
// IRC program). Returns at once; B_BAD_VALUE for anything that is not such an address.
status_t open_with_desktop(const char* url);
// The desktop's notifications and the screen. Both return at once.
// A desktop notification; nothing happens when the desktop runs no notification service.
void notify_desktop(const std::string& summary, const std::string& body);
// The primary screen's area for windows, in screen coordinates.
BRect screen_frame();

// Cursors for BApplication::SetCursor.
extern const void* const B_CURSOR_SYSTEM_DEFAULT;
extern const void* const B_HAND_CURSOR;
extern const void* const B_I_BEAM_CURSOR;
