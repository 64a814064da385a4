// Message codes and type codes of the platform.
#pragma once

#include <support/SupportDefs.h>

// Type codes of message fields.
enum : type_code {
    B_ANY_TYPE = FourCC("ANYT"),
    B_BOOL_TYPE = FourCC("BOOL"),
    B_FLOAT_TYPE = FourCC("FLOT"),
    // BLineFields::MessageOf picks the field's width by comparing with this code and B_INT16_TYPE;
    // a line's value with another type code is added as an int32.
    B_INT8_TYPE = FourCC("BYTE"),
    B_INT16_TYPE = FourCC("SHRT"),
    B_INT32_TYPE = FourCC("LONG"),
    B_INT64_TYPE = FourCC("LLNG"),
    B_POINTER_TYPE = FourCC("PNTR"),
    B_POINT_TYPE = FourCC("BPNT"),
    B_RECT_TYPE = FourCC("RECT"),
    B_STRING_TYPE = FourCC("CSTR"),
};

// System messages.
enum : uint32 {
    // BApplication::DispatchMessage turns this and B_READY_TO_RUN into hook calls only when the
    // application itself is the handler.
    B_ABOUT_REQUESTED = FourCC("_ABR"),
    B_QUIT_REQUESTED = FourCC("_QRQ"),
    // Posted by BApplication::Run before it starts the loop.
    B_READY_TO_RUN = FourCC("_RTR"),
    B_PULSE = FourCC("_PUL"),
    B_KEY_DOWN = FourCC("_KYD"),
    B_KEY_UP = FourCC("_KYU"),
    B_MODIFIERS_CHANGED = FourCC("_MCH"),
    B_MOUSE_DOWN = FourCC("_MDN"),
    B_MOUSE_UP = FourCC("_MUP"),
    B_MOUSE_MOVED = FourCC("_MMV"),
    B_MOUSE_WHEEL_CHANGED = FourCC("_MWC"),
    B_INPUT_METHOD_EVENT = FourCC("_IME"),
    B_WINDOW_ACTIVATED = FourCC("_ACT"),
    B_WINDOW_MOVED = FourCC("_WMV"),
    B_WINDOW_RESIZED = FourCC("_WRS"),
    B_MINIMIZE = FourCC("_WMZ"),
    B_VIEW_RESIZED = FourCC("_VRS"),
    B_MESSAGE_NOT_UNDERSTOOD = FourCC("_MNU"),
    B_NO_REPLY = FourCC("NONE"),
    B_REPLY = FourCC("RPLY"),
    B_GET_PROPERTY = FourCC("PGET"),
    B_SET_PROPERTY = FourCC("PSET"),
    B_UNDO = FourCC("UNDO"),
    B_CUT = FourCC("CCUT"),
    B_COPY = FourCC("COPY"),
    B_PASTE = FourCC("PSTE"),
    B_SELECT_ALL = FourCC("SALL"),
};

// Adding a current time to this would overflow, so code that computes a deadline must test for it
// first.
constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;
constexpr int32 B_LOOPER_PORT_DEFAULT_CAPACITY = 200;
