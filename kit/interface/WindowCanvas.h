// A window's frame and the drawing calls of its views, with QPainter on a QImage (which Qt
// allows off its GUI thread). The display server reads the same image (SharedFrame, in
// DisplayProtocol.h): everything that changes it runs while the window holds it (Hold).
// Coordinates are a view's: the window sets the view's origin and clipping before it draws the
// view. Rectangles include both edges.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QImage>
#include <QPainter>

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

#include "DisplayProtocol.h"
#include "FontCache.h"

class WindowCanvas {
public:
    WindowCanvas();
    ~WindowCanvas();

    const std::shared_ptr<SharedFrame>& Frame() const { return frame_; }
    // Keeps the display server from reading the frame until the lock goes: Resize, Scroll and
    // the drawing between Begin and End need it.
    std::unique_lock<std::mutex> Hold() { return std::unique_lock(frame_->mutex); }

    // Returns true when the size changed; the new image is blank.
    bool Resize(int width, int height);
    bool IsDrawing() const { return painter_ != nullptr; }

    void Begin();
    void End();
    // origin: where the view's (0, 0) is in the window; clip: what it may touch, in the window.
    void SetView(BPoint origin, BRect clip);

    void FillRect(BRect rect, rgb_color color);
    void FillMixed(BRect rect, rgb_color high, rgb_color low);
    void StrokeRect(BRect rect, rgb_color color, float pen);
    void StrokeLine(BPoint from, BPoint to, rgb_color color, float pen);
    void InvertRect(BRect rect);
    void FillRoundRect(BRect rect, float rx, float ry, rgb_color color);
    void StrokeRoundRect(BRect rect, float rx, float ry, rgb_color color, float pen);
    void FillEllipse(BRect rect, rgb_color color);
    void StrokeEllipse(BRect rect, rgb_color color, float pen);
    void FillPolygon(const BPoint* points, int count, rgb_color color);
    // Draws UTF-8 text from baseline.x along the baseline.
    void DrawText(const BFont& font, rgb_color color, const char* text, int length,
                  BPoint baseline);

    // Moves the pixels of a window rectangle by (dx, dy), outside any drawing pass.
    void Scroll(BRect windowRect, int dx, int dy);

private:
    // Draws antialiased with the pen and brush, the painter's state kept around it.
    void PaintSmooth(const QPen& pen, const QBrush& brush, const std::function<void()>& draw);
    // Blends a glyph's mask in the colour into the image, its pen at (x, y) in the window.
    void BlendGlyph(const FontCache::Glyph& glyph, int x, int y, rgb_color color);

    std::shared_ptr<SharedFrame> frame_;
    // The frame's image, which only this thread replaces (in Resize).
    QImage& image_;
    std::unique_ptr<QPainter> painter_;
    // The view's origin and what it may touch, in the window, as SetView gave them.
    BPoint origin_;
    QRect clip_;
    // DrawText's list of the glyphs it needs, kept between calls.
    std::vector<uint64_t> glyphKeys_;
};
