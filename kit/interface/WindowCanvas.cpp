#include "WindowCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <QPolygonF>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "DisplayProtocol.h"
#include "FontCache.h"
#include "Utf8Walk.h"

namespace {

QColor ToQColor(rgb_color c) {
    return QColor(c.red, c.green, c.blue, c.alpha);
}

// An inclusive rectangle as the pixels it covers.
QRectF Covered(BRect r) {
    return QRectF(r.left, r.top, r.Width() + 1, r.Height() + 1);
}

#if defined(__SANITIZE_THREAD__)
#define ORVELLAN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVELLAN_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVELLAN_THREAD_SANITIZER
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);

// ThreadSanitizer checks every word a memmove touches. The rows a scroll moves are read by the
// display server only under the frame's mutex, which the window holds while it scrolls them;
// checking them cost more than the rest of a line's drawing, enough to make a flood of lines
// many times slower than the lines arrive.
class UnsharedPixels {
public:
    UnsharedPixels() {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    }
    ~UnsharedPixels() {
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
    UnsharedPixels(const UnsharedPixels&) = delete;
    UnsharedPixels& operator=(const UnsharedPixels&) = delete;
};
#else
struct UnsharedPixels {};
#endif

// A pixel covered by `a` (0 to 255) of the colour.
QRgb Mix(QRgb under, rgb_color over, uint a) {
    auto channel = [a](int below, int above) {
        return (above * int(a) + below * int(255 - a) + 127) / 255;
    };
    return qRgb(channel(qRed(under), over.red), channel(qGreen(under), over.green),
                channel(qBlue(under), over.blue));
}

// A row of pixels covered by an opaque colour as much as `cover` says, as Mix does each. No
// branch on the cover, so that the compiler can take several pixels at a time: a pixel left
// uncovered comes out as it was.
void MixRow(QRgb* pixel, const uchar* cover, int count, rgb_color over) {
    const uint red = over.red, green = over.green, blue = over.blue;
    int i = 0;
#ifdef __SSE2__
    // Four pixels at a time, each channel in 16 bits: the same sums, and (n + 1 + n / 256) / 256
    // is n / 255 for every n they can reach.
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(127);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i colour = _mm_set_epi16(255, short(red), short(green), short(blue), 255,
                                         short(red), short(green), short(blue));
    auto mix = [&](__m128i under, __m128i a) {
        __m128i n = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(colour, a),
                                                _mm_mullo_epi16(under, _mm_sub_epi16(full, a))),
                                  half);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
    };
    for (; i + 4 <= count; i += 4) {
        uint32_t four;
        std::memcpy(&four, cover + i, sizeof four);
        if (four == 0)
            continue;
        const __m128i each = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        const __m128i pairs = _mm_unpacklo_epi16(each, each);
        auto* at = reinterpret_cast<__m128i*>(pixel + i);
        const __m128i under = _mm_loadu_si128(at);
        const __m128i low = mix(_mm_unpacklo_epi8(under, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i high = mix(_mm_unpackhi_epi8(under, zero), _mm_unpackhi_epi32(pairs, pairs));
        _mm_storeu_si128(at, _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; i++) {
        const uint a = cover[i];
        const uint keep = 255 - a;
        const uint under = pixel[i];
        const uint r = (red * a + ((under >> 16) & 0xff) * keep + 127) / 255;
        const uint g = (green * a + ((under >> 8) & 0xff) * keep + 127) / 255;
        const uint b = (blue * a + (under & 0xff) * keep + 127) / 255;
        pixel[i] = 0xff000000u | r << 16 | g << 8 | b;
    }
}

// A premultiplied pixel over an opaque one.
QRgb Over(QRgb under, QRgb over) {
    int keep = 255 - qAlpha(over);
    auto channel = [keep](int below, int above) { return above + (below * keep + 127) / 255; };
    return qRgb(channel(qRed(under), qRed(over)), channel(qGreen(under), qGreen(over)),
                channel(qBlue(under), qBlue(over)));
}

// Characters that draw nothing.
bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Scripts whose letters change shape with their neighbours, or are reordered: a word of them is
// drawn as one glyph, shaped as a whole.
bool ShapedAsWords(QChar::Script script) {
    switch (script) {
    case QChar::Script_Arabic:
    case QChar::Script_Hebrew:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Tibetan:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
        return true;
    default:
        return false;
    }
}

// Whether a character belongs with the one before it in one glyph: marks, joiners, the
// character after a zero-width joiner, emoji modifiers, and the letters of a word in a script
// shaped as words.
bool JoinsPrevious(char32_t c, char32_t previous) {
    if (previous == 0x200D || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF))
        return true;
    QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
        category == QChar::Mark_Enclosing)
        return true;
    QChar::Script script = QChar::script(c);
    return ShapedAsWords(script) && QChar::script(previous) == script;
}

// A stroke at least a pixel wide.
QPen StrokePen(rgb_color color, float width) {
    return QPen(ToQColor(color), std::max(width, 1.0f));
}

// The rectangle a stroke follows so that the whole pen stays inside r.
QRectF StrokeBounds(BRect r) {
    return Covered(r).adjusted(0.5, 0.5, -0.5, -0.5);
}

} // namespace

WindowCanvas::WindowCanvas() : frame_(std::make_shared<SharedFrame>()), image_(frame_->image) {}

WindowCanvas::~WindowCanvas() {
    End();
}

bool WindowCanvas::Resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (image_.width() == width && image_.height() == height)
        return false;
    End();
    image_ = QImage(width, height, QImage::Format_RGB32);
    image_.fill(Qt::white);
    return true;
}

void WindowCanvas::Begin() {
    if (painter_ != nullptr || image_.isNull())
        return;
    display_link().NoteQtThread();
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    origin_ = BPoint(0, 0);
    clip_ = image_.rect();
}

void WindowCanvas::End() {
    if (painter_ == nullptr)
        return;
    painter_->end();
    painter_.reset();
}

void WindowCanvas::SetView(BPoint origin, BRect clip) {
    if (painter_ == nullptr)
        return;
    painter_->resetTransform();
    painter_->setClipRect(Covered(clip));
    painter_->translate(origin.x, origin.y);
    origin_ = origin;
    clip_ = Covered(clip).toAlignedRect() & image_.rect();
}

void WindowCanvas::FillRect(BRect rect, rgb_color color) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    painter_->fillRect(Covered(rect), ToQColor(color));
}

void WindowCanvas::FillMixed(BRect rect, rgb_color high, rgb_color low) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    painter_->fillRect(Covered(rect), ToQColor(low));
    painter_->fillRect(Covered(rect), QBrush(ToQColor(high), Qt::Dense4Pattern));
}

void WindowCanvas::StrokeRect(BRect rect, rgb_color color, float pen) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    float w = std::max(pen, 1.0f);
    QColor c = ToQColor(color);
    painter_->fillRect(QRectF(rect.left, rect.top, rect.Width() + 1, w), c);
    painter_->fillRect(QRectF(rect.left, rect.bottom + 1 - w, rect.Width() + 1, w), c);
    painter_->fillRect(QRectF(rect.left, rect.top, w, rect.Height() + 1), c);
    painter_->fillRect(QRectF(rect.right + 1 - w, rect.top, w, rect.Height() + 1), c);
}

void WindowCanvas::StrokeLine(BPoint from, BPoint to, rgb_color color, float pen) {
    if (painter_ == nullptr)
        return;
    QColor c = ToQColor(color);
    float w = std::max(pen, 1.0f);
    // Straight lines as filled pixel runs, so that both ends are covered exactly.
    if (from.x == to.x || from.y == to.y) {
        BRect r(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x),
                std::max(from.y, to.y));
        painter_->fillRect(QRectF(r.left, r.top, r.Width() + (from.x == to.x ? w : 1),
                                  r.Height() + (from.y == to.y ? w : 1)),
                           c);
        return;
    }
    QPen qpen(c, w);
    qpen.setCapStyle(Qt::SquareCap);
    painter_->setPen(qpen);
    painter_->drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(to.x + 0.5, to.y + 0.5));
}

void WindowCanvas::InvertRect(BRect rect) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    painter_->save();
    painter_->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter_->fillRect(Covered(rect), Qt::white);
    painter_->restore();
}

void WindowCanvas::FillRoundRect(BRect rect, float rx, float ry, rgb_color color) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    PaintSmooth(Qt::NoPen, ToQColor(color),
                [&] { painter_->drawRoundedRect(Covered(rect), rx, ry); });
}

void WindowCanvas::StrokeRoundRect(BRect rect, float rx, float ry, rgb_color color, float pen) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    PaintSmooth(StrokePen(color, pen), Qt::NoBrush,
                [&] { painter_->drawRoundedRect(StrokeBounds(rect), rx, ry); });
}

void WindowCanvas::FillEllipse(BRect rect, rgb_color color) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    PaintSmooth(Qt::NoPen, ToQColor(color), [&] { painter_->drawEllipse(Covered(rect)); });
}

void WindowCanvas::StrokeEllipse(BRect rect, rgb_color color, float pen) {
    if (painter_ == nullptr || !rect.IsValid())
        return;
    PaintSmooth(StrokePen(color, pen), Qt::NoBrush,
                [&] { painter_->drawEllipse(StrokeBounds(rect)); });
}

void WindowCanvas::FillPolygon(const BPoint* points, int count, rgb_color color) {
    if (painter_ == nullptr || points == nullptr || count < 3)
        return;
    QPolygonF polygon;
    for (int i = 0; i < count; i++)
        polygon << QPointF(points[i].x + 0.5, points[i].y + 0.5);
    PaintSmooth(Qt::NoPen, ToQColor(color), [&] { painter_->drawPolygon(polygon); });
}

void WindowCanvas::PaintSmooth(const QPen& pen, const QBrush& brush,
                               const std::function<void()>& draw) {
    painter_->save();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setPen(pen);
    painter_->setBrush(brush);
    draw();
    painter_->restore();
}

void WindowCanvas::DrawText(const BFont& font, rgb_color color, const char* text, int length,
                            BPoint baseline) {
    if (painter_ == nullptr || text == nullptr || length <= 0)
        return;
    const FontCache::Run run(FontCache::Lookup(font));
    int y = int(std::lround(origin_.y + baseline.y));
    // Each glyph with its pen: the character (or the cluster), the pixel and the quarter.
    std::u32string cluster;
    auto eachGlyph = [&](const auto& take) {
        // Pens are placed to a quarter of a pixel, baselines to a pixel.
        float x = origin_.x + baseline.x;
        for (Utf8Walk walk(text, length); !walk.Done();) {
            char32_t first = walk.Code();
            float advance = run.Advance(first);
            walk.Next();
            cluster.assign(1, first);
            while (!walk.Done() && JoinsPrevious(walk.Code(), cluster.back())) {
                cluster.push_back(walk.Code());
                advance += run.Advance(walk.Code());
                walk.Next();
            }
            if (!IsControl(first)) {
                long quarters = std::lround(x * 4);
                int pen = int(std::floor(quarters / 4.0));
                take(first, pen, int(quarters - long(pen) * 4));
            }
            x += advance;
        }
    };
    // Glyphs not drawn yet are drawn first, together.
    glyphKeys_.clear();
    eachGlyph([&](char32_t first, int, int quarter) {
        if (cluster.size() == 1)
            glyphKeys_.push_back(uint64_t(first) << 2 | uint64_t(quarter));
    });
    run.Prepare(glyphKeys_);
    eachGlyph([&](char32_t first, int pen, int quarter) {
        if (cluster.size() == 1)
            BlendGlyph(run.GlyphOf(first, quarter), pen, y, color);
        else
            BlendGlyph(run.GlyphOf(cluster, quarter), pen, y, color);
    });
}

void WindowCanvas::BlendGlyph(const FontCache::Glyph& glyph, int x, int y, rgb_color color) {
    if (glyph.mask.isNull())
        return;
    QRect placed(x + glyph.left, y + glyph.top, glyph.mask.width(), glyph.mask.height());
    QRect shown = placed & clip_;
    if (shown.isEmpty())
        return;
    uchar* bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    const bool coloured = glyph.mask.format() != QImage::Format_Alpha8;
    for (int row = shown.top(); row <= shown.bottom(); row++) {
        const uchar* from = glyph.mask.constScanLine(row - placed.top());
        auto* pixel = reinterpret_cast<QRgb*>(bits + row * stride) + shown.left();
        int skip = shown.left() - placed.left();
        if (coloured) {
            const auto* source = reinterpret_cast<const QRgb*>(from) + skip;
            for (int i = 0; i < shown.width(); i++)
                if (qAlpha(source[i]) != 0)
                    pixel[i] = Over(pixel[i], source[i]);
            continue;
        }
        const uchar* cover = from + skip;
        if (color.alpha == 255)
            MixRow(pixel, cover, shown.width(), color);
        else
            for (int i = 0; i < shown.width(); i++) {
                uint a = uint(cover[i]) * color.alpha / 255;
                if (a != 0)
                    pixel[i] = Mix(pixel[i], color, a);
            }
    }
}

void WindowCanvas::Scroll(BRect windowRect, int dx, int dy) {
    if (painter_ != nullptr || image_.isNull())
        return;
    int left = std::max(0, int(windowRect.left));
    int top = std::max(0, int(windowRect.top));
    int right = std::min(image_.width() - 1, int(windowRect.right));
    int bottom = std::min(image_.height() - 1, int(windowRect.bottom));
    if (left > right || top > bottom)
        return;
    int width = right - left + 1;
    [[maybe_unused]] UnsharedPixels unshared;
    // Rows move in the order that never overwrites a row before it has moved.
    auto moveRow = [&](int y) {
        int from = y - dy;
        if (from < top || from > bottom)
            return;
        uchar* dst = image_.scanLine(y);
        const uchar* src = image_.constScanLine(from);
        int n = width - std::abs(dx);
        int srcLeft = dx < 0 ? left - dx : left;
        int dstLeft = dx < 0 ? left : left + dx;
        if (n <= 0)
            return;
        std::memmove(dst + dstLeft * 4, src + srcLeft * 4, size_t(n) * 4);
    };
    if (dy <= 0) {
        for (int y = top; y <= bottom; y++)
            moveRow(y);
    } else {
        for (int y = bottom; y >= top; y--)
            moveRow(y);
    }
}
