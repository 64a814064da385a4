#include "FontCache.h"

#include <cassert>
#include <cmath>
#include <tuple>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include "FontThread.h"
#include "Utf8Walk.h"

namespace {

// Estimated entries are kept apart, so that fonts measured before the display opened are
// measured again once it has.
using Key = std::tuple<std::string, std::string, float, bool>;

std::mutex gMutex;
std::map<Key, std::unique_ptr<FontCache::Entry>>& Entries() {
    static auto* entries = new std::map<Key, std::unique_ptr<FontCache::Entry>>;
    return *entries;
}

// Estimates for a run without the desktop: half the size across, 0.88 and 0.12 of it up and
// down, a full size for characters beyond ASCII.
constexpr float kEstimatedAdvance = 0.5f;

// Glyphs are kept up to this many per entry, and glyphs of clusters up to the second; past
// either, that cache starts anew, so that text made of ever new characters or combinations
// cannot make it grow without end. Japanese text in daily use needs a few thousand.
constexpr size_t kGlyphLimit = 16384;
constexpr size_t kClusterLimit = 4096;

// Room around a glyph's measured ink, for antialiasing that reaches past it.
constexpr int kGlyphMargin = 2;

QFont MakeQFont(const BFont& font) {
    assert(FontThread::OnFontThread());
    QFont q = QFontDatabase::font(QString::fromStdString(font.Family()),
                                  QString::fromStdString(font.Style()), 12);
    q.setPixelSize(std::max(1, int(std::lround(font.Size()))));
    // Widths are measured a character at a time, so text is drawn the same way: no kerning.
    q.setKerning(false);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferAntialias);
    return q;
}

void Measure(FontCache::Entry& e, const BFont& font, QFont* q,
             std::unique_ptr<QFontMetricsF>* metrics) {
    *q = MakeQFont(font);
    *metrics = std::make_unique<QFontMetricsF>(*q);
    QFontMetrics whole(*q);
    e.ascent = float(whole.ascent());
    e.descent = float(whole.descent());
    e.leading = float(std::max(0, whole.leading()));
    for (size_t c = 0; c < 128; c++)
        e.ascii[c] =
            c < 0x20 || c == 0x7F ? 0 : float((*metrics)->horizontalAdvance(QChar(char16_t(c))));
}

// The smallest part of a drawn glyph (Format_ARGB32_Premultiplied) that holds all its ink, and
// where that part was; null when there is no ink.
QImage Cropped(const QImage& drawn, QPoint* origin) {
    int top = drawn.height(), bottom = -1, left = drawn.width(), right = -1;
    for (int y = 0; y < drawn.height(); y++) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); x++) {
            if (qAlpha(row[x]) == 0)
                continue;
            top = std::min(top, y);
            bottom = y;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    if (bottom < 0)
        return QImage();
    *origin = QPoint(left, top);
    return drawn.copy(left, top, right - left + 1, bottom - top + 1);
}

// Whether a glyph drawn in black came out in colours of its own.
bool HasColours(const QImage& drawn) {
    for (int y = 0; y < drawn.height(); y++) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        for (int x = 0; x < drawn.width(); x++)
            if ((row[x] & 0x00ffffff) != 0)
                return true;
    }
    return false;
}

// The glyph kept under the key, drawn and kept first if it is not there; a cache that has
// reached its limit starts anew.
template <typename Cache, typename Key, typename DrawGlyph>
const FontCache::Glyph& Kept(Cache& cache, const Key& key, size_t limit, const DrawGlyph& draw) {
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    if (cache.size() >= limit)
        cache.clear();
    return cache.emplace(key, draw()).first->second;
}

} // namespace

bool FontCache::DesktopFonts() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

const FontCache::Entry& FontCache::Lookup(const BFont& font) {
    bool desktop = DesktopFonts();
    Key key{font.Family(), font.Style(), font.Size(), desktop};
    std::lock_guard lock(gMutex);
    auto& slot = Entries()[key];
    if (slot)
        return *slot;
    slot = std::make_unique<Entry>();
    Entry& e = *slot;
    e.size = font.Size();
    if (!desktop) {
        e.estimated = true;
        e.ascent = std::ceil(font.Size() * 0.88f);
        e.descent = std::ceil(font.Size() * 0.12f);
        for (size_t c = 0; c < 128; c++)
            e.ascii[c] = c < 0x20 ? 0 : font.Size() * kEstimatedAdvance;
        return e;
    }
    FontThread::Run([&] { Measure(e, font, &e.font, &e.metrics); });
    return e;
}

float FontCache::Entry::OtherAdvance(char32_t c) const {
    std::lock_guard lock(mutex);
    return OtherAdvanceHeld(c);
}

namespace {

bool WithoutAdvance(char32_t c) {
    return (c >= 0x80 && c < 0xA0) || c == 0x200B || (c >= 0xFE00 && c <= 0xFE0F);
}

} // namespace

void FontCache::Entry::Measure(const char* text, int32 length) const {
    if (estimated || metrics == nullptr)
        return;
    std::lock_guard lock(mutex);
    std::u32string unknown;
    for (Utf8Walk walk(text, length); !walk.Done(); walk.Next()) {
        char32_t c = walk.Code();
        if (c >= 128 && !WithoutAdvance(c) && !others.contains(c) &&
            unknown.find(c) == std::u32string::npos)
            unknown.push_back(c);
    }
    if (unknown.empty())
        return;
    std::vector<float> advances(unknown.size());
    FontThread::Run([&] {
        for (size_t i = 0; i < unknown.size(); i++)
            advances[i] = float(metrics->horizontalAdvance(QString::fromUcs4(&unknown[i], 1)));
    });
    for (size_t i = 0; i < unknown.size(); i++)
        others.emplace(unknown[i], advances[i]);
}

float FontCache::Entry::OtherAdvanceHeld(char32_t c) const {
    if (WithoutAdvance(c))
        return 0;
    auto it = others.find(c);
    if (it != others.end())
        return it->second;
    float advance = size;
    if (!estimated && metrics != nullptr) {
        char32_t one[1] = {c};
        FontThread::Run(
            [&] { advance = float(metrics->horizontalAdvance(QString::fromUcs4(one, 1))); });
    }
    others.emplace(c, advance);
    return advance;
}

FontCache::Glyph FontCache::Entry::Draw(const std::u32string& text, int quarter) const {
    Glyph glyph;
    if (estimated || metrics == nullptr)
        return glyph;
    FontThread::Run([&] {
        QString string = QString::fromUcs4(text.data(), qsizetype(text.size()));
        QRectF ink = metrics->boundingRect(string);
        QRect area(int(std::floor(ink.left())) - kGlyphMargin,
                   int(std::floor(ink.top())) - kGlyphMargin,
                   int(std::ceil(ink.width())) + 2 * kGlyphMargin + 1,
                   int(std::ceil(ink.height())) + 2 * kGlyphMargin + 1);
        if (area.width() <= 0 || area.height() <= 0)
            return;
        QImage canvas(area.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(-area.left() + quarter / 4.0, -area.top()), string);
        }
        QPoint origin;
        QImage drawn = Cropped(canvas, &origin);
        if (drawn.isNull())
            return;
        glyph.mask = HasColours(drawn) ? drawn : drawn.convertToFormat(QImage::Format_Alpha8);
        glyph.left = area.left() + origin.x();
        glyph.top = area.top() + origin.y();
    });
    return glyph;
}

FontCache::Glyph FontCache::Entry::GlyphOf(char32_t c, int quarter) const {
    std::lock_guard lock(mutex);
    return GlyphHeld(c, quarter);
}

FontCache::Glyph FontCache::Entry::GlyphOf(const std::u32string& cluster, int quarter) const {
    std::lock_guard lock(mutex);
    return GlyphHeld(cluster, quarter);
}

const FontCache::Glyph& FontCache::Entry::GlyphHeld(char32_t c, int quarter) const {
    return Kept(glyphs, uint64_t(c) << 2 | uint64_t(quarter & 3), kGlyphLimit,
                [&] { return Draw(std::u32string(1, c), quarter & 3); });
}

void FontCache::Entry::PrepareHeld(const std::vector<uint64_t>& keys) const {
    std::vector<uint64_t> missing;
    for (uint64_t key : keys)
        if (!glyphs.contains(key))
            missing.push_back(key);
    if (missing.empty() || estimated || metrics == nullptr)
        return;
    // On the font thread, each Draw below runs at once.
    FontThread::Run([&] {
        for (uint64_t key : missing)
            GlyphHeld(char32_t(key >> 2), int(key & 3));
    });
}

const FontCache::Glyph& FontCache::Entry::GlyphHeld(const std::u32string& cluster,
                                                    int quarter) const {
    return Kept(clusters, std::pair(cluster, quarter & 3), kClusterLimit,
                [&] { return Draw(cluster, quarter & 3); });
}
