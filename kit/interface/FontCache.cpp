#include "FontCache.h"

#include <cmath>
#include <map>
#include <tuple>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

#include "DisplayProtocol.h"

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

} // namespace

bool FontCache::DesktopFonts() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QFont FontCache::MakeQFont(const BFont& font) {
    display_link().NoteQtThread();
    QFont q;
    if (DesktopFonts())
        q = QFontDatabase::font(QString::fromStdString(font.Family()),
                                QString::fromStdString(font.Style()), 12);
    else
        q.setFamily(QString::fromStdString(font.Family()));
    q.setPixelSize(std::max(1, int(std::lround(font.Size()))));
    // Widths are measured a character at a time, so text is drawn the same way: no kerning.
    q.setKerning(false);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferAntialias);
    return q;
}

const FontCache::Entry& FontCache::Lookup(const BFont& font) {
    bool desktop = DesktopFonts();
    if (desktop)
        display_link().NoteQtThread();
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
    e.font = MakeQFont(font);
    e.metrics = std::make_unique<QFontMetricsF>(e.font);
    QFontMetrics whole(e.font);
    e.ascent = float(whole.ascent());
    e.descent = float(whole.descent());
    e.leading = float(std::max(0, whole.leading()));
    for (size_t c = 0; c < 128; c++)
        e.ascii[c] =
            c < 0x20 || c == 0x7F ? 0 : float(e.metrics->horizontalAdvance(QChar(char16_t(c))));
    return e;
}

float FontCache::Entry::OtherAdvance(char32_t c) const {
    if ((c >= 0x80 && c < 0xA0) || c == 0x200B || (c >= 0xFE00 && c <= 0xFE0F))
        return 0;
    std::lock_guard lock(mutex);
    auto it = others.find(c);
    if (it != others.end())
        return it->second;
    float advance;
    if (estimated || metrics == nullptr) {
        advance = size;
    } else {
        display_link().NoteQtThread();
        char32_t one[1] = {c};
        advance = float(metrics->horizontalAdvance(QString::fromUcs4(one, 1)));
    }
    others.emplace(c, advance);
    return advance;
}
