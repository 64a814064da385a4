/*
 * Paints a sign on a coloured shape, both scaled from the view's bounds. The switch on the alert
 * type fills the shape and chooses the sign and its colour, and the code after it centres that
 * sign for every type that did not return early.
 */
#include "AlertIcon.h"

#include <cmath>

AlertIcon::AlertIcon(BRect frame, alert_type type)
    : BView(frame, "icon", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), type_(type) {
    SetViewColor(B_TRANSPARENT_COLOR);
}

void AlertIcon::Draw(BRect) {
    BRect b = Bounds();
    float cx = (b.left + b.right) / 2;
    float s = b.Width();
    rgb_color mark = {255, 255, 255, 255};
    const char* sign = "!";
    switch (type_) {
    case B_EMPTY_ALERT:
        return;
    case B_INFO_ALERT:
        SetHighColor(40, 100, 200);
        FillEllipse(b);
        sign = "i";
        break;
    case B_IDEA_ALERT:
        SetHighColor(240, 200, 40);
        FillEllipse(b);
        mark = {60, 60, 60, 255};
        break;
    case B_WARNING_ALERT: {
        BPoint triangle[3] = {BPoint(cx, b.top), BPoint(b.right, b.bottom),
                              BPoint(b.left, b.bottom)};
        SetHighColor(240, 190, 30);
        FillPolygon(triangle, 3);
        mark = {40, 40, 40, 255};
        break;
    }
    case B_STOP_ALERT: {
        // An octagon, as road signs have.
        float c = std::floor(s * 0.3f);
        BPoint octagon[8] = {BPoint(b.left + c, b.top),     BPoint(b.right - c, b.top),
                             BPoint(b.right, b.top + c),    BPoint(b.right, b.bottom - c),
                             BPoint(b.right - c, b.bottom), BPoint(b.left + c, b.bottom),
                             BPoint(b.left, b.bottom - c),  BPoint(b.left, b.top + c)};
        SetHighColor(200, 30, 30);
        FillPolygon(octagon, 8);
        break;
    }
    }
    BFont font;
    font.SetSize(std::floor(s * 0.6f));
    SetFont(&font);
    font_height h;
    font.GetHeight(&h);
    float width = font.StringWidth(sign);
    SetHighColor(mark);
    // The baseline is set so that ascent and descent together are centred: in bounds 0 to 31 with
    // ascent 16 and descent 4 it is floor(21.5) + 1 = 22.
    DrawString(sign, BPoint(std::floor(cx - width / 2),
                            std::floor((b.top + b.bottom + h.ascent - h.descent) / 2) + 1));
}
