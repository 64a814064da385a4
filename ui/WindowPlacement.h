// Where new chat windows go: a fixed origin when no window of the program is in front (moved
// right when the Deskbar covers the top-left corner), otherwise cascaded from the front
// window. Also the line height of a font, which the chat view lays out by.
#pragma once

#include <interface/Point.h>
#include <interface/Rect.h>
#include <support/SupportDefs.h>

#include <vector>

class BFont;
class BWindow;

// A new window is this many pixels across and down (from its origin to origin plus these).
constexpr float kWindowWidth = 500;
constexpr float kWindowHeight = 300;
// A window opened while another is in front goes this far right and down from it.
constexpr float kWindowCascade = 16;
// The Deskbar counts as covering the corner when its frame contains this point.
constexpr BPoint kDeskbarProbe{80, 80};
constexpr BPoint kDefaultOrigin{85, 104};
constexpr BPoint kDeskbarOrigin{145, 104};
// Each wait of the Deskbar query, in microseconds.
constexpr bigtime_t kDeskbarDeliveryTimeout = 1000000;
constexpr bigtime_t kDeskbarReplyTimeout = 1000000;
inline constexpr const char* kDeskbarSignature = "application/x-vnd.Be-TSKB";

// The Deskbar window's frame in screen coordinates, or the invalid rectangle when there is no
// Deskbar or it does not answer. Blocks for up to the two timeouts.
BRect DeskbarFrame();
// The application's frontmost window, or null. The window may quit at any time: lock it
// (through a messenger) before using it.
BWindow* FrontWindow();
// The top-left corner for a new window when none is in front.
BPoint DefaultWindowOrigin();
// Ascent + descent + leading.
float FontLineHeight(const BFont& font);

// Cascading across the screen. The spots are a diagonal from `start`, each kWindowCascade
// right and down from the last, that goes back to the top whenever a window would reach below
// the screen and ends where one would reach past its right edge. A new window takes the first
// spot that no window's origin is near; when every spot has one, the spots are taken again in
// turn, so that no two windows share one while room is left.
BPoint CascadeOrigin(const std::vector<BPoint>& taken, BRect screen, BPoint start, float width,
                     float height);
// The top-left corners of the application's windows that are on screen.
std::vector<BPoint> WindowOrigins();

// The top-left corner that centres a window `width` by `height` pixels over `over`, moved as
// little as needed to keep it inside `screen` (to the screen's top-left corner when it is the
// larger).
BPoint CentredOver(BRect over, BRect screen, float width, float height);
