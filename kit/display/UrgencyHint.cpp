/*
 * Sets or clears one flag in a window's WM_HINTS property by reading the property, changing the
 * flag and writing the whole back.
 */
#include "UrgencyHint.h"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// WM_HINTS as ICCCM lays it out: nine 32-bit fields, the first the flags.
constexpr int kHintFields = 9;
constexpr uint32_t kUrgencyHint = 1u << 8;

} // namespace

void UrgencyHint::Set(QWidget* window, bool urgent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == nullptr)
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());

    // Zeros stand in for whatever the property does not supply, so a missing or shorter property
    // still yields nine defined fields.
    uint32_t hints[kHintFields] = {};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintFields),
        nullptr);
    if (reply != nullptr) {
        const int length = xcb_get_property_value_length(reply);
        std::memcpy(hints, xcb_get_property_value(reply),
                    size_t(std::min(length, int(sizeof hints))));
        std::free(reply);
    }
    // The other flags stay as they were: 0x3 becomes 0x103 when urgent and returns to 0x3
    // afterwards.
    const uint32_t flags = urgent ? hints[0] | kUrgencyHint : hints[0] & ~kUrgencyHint;
    // Nothing is written when the flag already has the wanted value, which spares watchers of the
    // property a needless notification.
    if (reply != nullptr && flags == hints[0])
        return;
    hints[0] = flags;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS,
                        32, kHintFields, hints);
    // xcb queues requests, so without a flush the hint could wait for some later traffic.
    xcb_flush(connection);
}
