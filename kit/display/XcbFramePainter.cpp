/*
 * Sends parts of a QImage to an X window with PutImage requests, without converting pixels. That
 * works only where the server's pixel layout equals the image's, so Available checks the layout
 * before a window exists and Create checks the real window's depth afterwards. Put splits a region
 * into what the image covers, sent in bands by PutRows, and the rest, filled with one colour. The
 * image must stay unchanged during Put, and the shared gather buffer requires all painters to run
 * on one thread.
 */
#include "XcbFramePainter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// The fixed part of a PutImage request.
constexpr size_t kPutImageHeader = 24;
// Rows of a rectangle narrower than the frame are gathered here before they go: a buffer the
// display's windows share, small enough that it never matters.
constexpr size_t kGatherBytes = 64 * 1024;

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

const xcb_screen_t* FirstScreen(xcb_connection_t* connection) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data : nullptr;
}

// Whether a ZPixmap of this depth is a 32-bit word a pixel, rows padded to words, in the host's
// byte order: QImage::Format_RGB32's memory as it is.
bool WordPixels(xcb_connection_t* connection, uint8_t depth) {
    // The depth alone does not settle how a pixel is stored: depth 24 may be packed in 24 or in 32
    // bits. The first format listed for the depth decides, and a depth that is not listed counts
    // as unsuitable.
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const bool hostLittle = std::endian::native == std::endian::little;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLittle)
        return false;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
         xcb_format_next(&f)) {
        if (f.data->depth == depth)
            return f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    }
    return false;
}

// Whether the screen's own visual keeps red, green and blue where Format_RGB32 does.
bool RgbVisual(const xcb_screen_t* screen) {
    // Looks for the root visual among all depths of the screen, because the screen names it only
    // by id while the colour masks are kept with the visual.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual)
                continue;
            return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                   v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
        }
    }
    return false;
}

// The buffer keeps its capacity between calls, so repeated paints seldom allocate. Its contents
// are valid only until the next band is gathered.
std::vector<uint32_t>& GatherBuffer() {
    static std::vector<uint32_t> buffer;
    return buffer;
}

} // namespace

bool XcbFramePainter::Available(const QWidget* widget) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return false;
    // Regions and image rectangles are used directly as X pixels, which holds only when one
    // logical pixel is one device pixel.
    if (widget->devicePixelRatioF() != 1.0)
        return false;
    const xcb_screen_t* screen = FirstScreen(connection);
    return screen != nullptr && (screen->root_depth == 24 || screen->root_depth == 32) &&
           RgbVisual(screen) && WordPixels(connection, screen->root_depth);
}

// Returns null when the window cannot be painted this way, and the caller then has to paint by
// other means. The geometry request waits for the server's reply, so this is meant to run once for
// a window and not at each paint.
std::unique_ptr<XcbFramePainter> XcbFramePainter::Create(QWidget* widget) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr)
        return nullptr;
    const auto window = static_cast<xcb_window_t>(widget->winId());
    const xcb_screen_t* screen = FirstScreen(connection);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry == nullptr || screen == nullptr)
        return nullptr;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    // PutImage demands the depth of its target, and the pixel layout was checked only for the
    // root's depth. A window of another depth is therefore turned down.
    if (depth != screen->root_depth)
        return nullptr;
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return std::unique_ptr<XcbFramePainter>(new XcbFramePainter(connection, window, gc, depth));
}

// xcb gives the largest request in units of four bytes, hence the factor. A limit of 65535 units
// is 262140 bytes.
XcbFramePainter::XcbFramePainter(xcb_connection_t* connection, uint32_t window, uint32_t gc,
                                 uint8_t depth)
    : connection_(connection), window_(window), gc_(gc), depth_(depth),
      maximumRequest_(size_t(xcb_get_maximum_request_length(connection)) * 4) {}

// The graphics context belongs to this painter and is freed with it, unless the connection has
// failed and can carry no more requests.
XcbFramePainter::~XcbFramePainter() {
    if (xcb_connection_has_error(connection_) == 0)
        xcb_free_gc(connection_, gc_);
}

// Image parts and fill do not overlap, since each rectangle sent is taken out of outside. Nothing
// here waits for a reply, and the one flush at the end sends the whole update.
void XcbFramePainter::Put(const QImage& image, const QRegion& region, const QColor& uncovered) {
    if (xcb_connection_has_error(connection_) != 0)
        return;
    QRegion outside = region;
    for (const QRect& r : region) {
        const QRect shown = r & image.rect();
        if (shown.isEmpty())
            continue;
        PutRows(image, shown.x(), shown.y(), shown.width(), shown.height());
        outside -= shown;
    }
    if (!outside.isEmpty()) {
        // The top byte of QColor's value is alpha, which is masked off to leave red, green and
        // blue as the visual's masks have them: grey 216 becomes 0xd8d8d8.
        const uint32_t colour = uncovered.rgb() & 0xffffff;
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &colour);
        std::vector<xcb_rectangle_t> rectangles;
        for (const QRect& r : outside)
            rectangles.push_back(
                {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())});
        xcb_poly_fill_rectangle(connection_, window_, gc_, uint32_t(rectangles.size()),
                                rectangles.data());
    }
    xcb_flush(connection_);
}

// The rectangle must lie within the image, as Put ensures by intersecting first. Each pass sends
// one band of rows, and the last may be shorter.
void XcbFramePainter::PutRows(const QImage& image, int x, int y, int width, int height) {
    const size_t rowBytes = size_t(width) * 4;
    // A band as wide as the frame is already one run of memory; a narrower one is gathered.
    const bool whole = x == 0 && width == image.width() && size_t(image.bytesPerLine()) == rowBytes;
    // The header counts toward the request's limit, so it is taken off first. A gathered rectangle
    // 300 pixels wide has 1200 bytes a row, so 65536 bytes hold 54 rows, and 100 rows go as 54 and
    // then 46.
    const size_t room =
        std::min(maximumRequest_ - kPutImageHeader, whole ? maximumRequest_ : kGatherBytes);
    // At least one row goes each time, since a step of 0 would never end the loop.
    const int rowsAtOnce = std::max(1, int(room / rowBytes));
    std::vector<uint32_t>& gather = GatherBuffer();
    for (int top = y; top < y + height; top += rowsAtOnce) {
        const int rows = std::min(rowsAtOnce, y + height - top);
        const uint8_t* data = image.constScanLine(top) + size_t(x) * 4;
        if (!whole) {
            // Rows of a narrow rectangle lie a full image line apart in memory, while PutImage
            // expects them one after another. xcb is done with the data when the call below
            // returns, so the next band can overwrite the buffer.
            gather.resize(size_t(width) * size_t(rows));
            for (int row = 0; row < rows; row++)
                std::memcpy(gather.data() + size_t(row) * size_t(width),
                            image.constScanLine(top + row) + size_t(x) * 4, rowBytes);
            data = reinterpret_cast<const uint8_t*>(gather.data());
        }
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(width),
                      uint16_t(rows), int16_t(x), int16_t(top), 0, depth_,
                      uint32_t(rowBytes * size_t(rows)), data);
    }
}
