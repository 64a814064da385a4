// Puts a window's frame on its X window with the X protocol's own image request, so that the
// frame is the only full copy of the window's pixels in the process: Qt's backing store, a
// second image of the window's size, is never made. The request is written to the X server's
// connection before Put returns, so the caller may hold the frame's mutex around it and the
// window never draws into pixels that are half sent.
//
// Only where the frame's pixels are already what the X window takes: the X11 platform, a
// window of the screen's 24- or 32-bit true-colour visual with 32 bits a pixel in the host's
// byte order, and no scaling between the widget and the screen. Elsewhere (the offscreen
// platform, Wayland) Create says no and the widget paints through Qt. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class QColor;
class QImage;
class QRegion;
class QWidget;

struct xcb_connection_t;

class XcbFramePainter {
public:
    // Whether windows of this display can be painted this way, before any is made.
    static bool Available(const QWidget* widget);
    // For the widget's X window, made on first use (it has to exist by then), or null when its
    // depth is not the screen's after all.
    static std::unique_ptr<XcbFramePainter> Create(QWidget* widget);
    ~XcbFramePainter();

    XcbFramePainter(const XcbFramePainter&) = delete;
    XcbFramePainter& operator=(const XcbFramePainter&) = delete;

    // The X window it paints: Qt makes a new one when a widget's native window is recreated.
    uint32_t Window() const { return window_; }
    // Puts the parts of the image in the region at the same place in the window, and fills the
    // rest of the region, outside the image, with the colour. The caller holds the image still.
    void Put(const QImage& image, const QRegion& region, const QColor& uncovered);

private:
    XcbFramePainter(xcb_connection_t* connection, uint32_t window, uint32_t gc, uint8_t depth);
    void PutRows(const QImage& image, int x, int y, int width, int height);

    xcb_connection_t* connection_;
    uint32_t window_;
    uint32_t gc_;
    uint8_t depth_;
    // The largest image request the server takes, in bytes.
    size_t maximumRequest_;
};
