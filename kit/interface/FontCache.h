// Measured fonts, shared by every thread: one entry per family, style and size, made on first
// use and kept for the rest of the run. Advances of the ASCII characters are measured when the
// entry is made; others on first use, under the entry's own lock.
//
// Fonts need the desktop's font database: until the display server is open, entries measure
// with estimates.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <QFont>
#include <QFontMetricsF>

#include <interface/Font.h>

class FontCache {
public:
    struct Entry {
        QFont font;
        float ascent = 0;
        float descent = 0;
        float leading = 0;
        std::array<float, 128> ascii{};

        // The advance of one character; control characters have none.
        float Advance(char32_t c) const {
            if (c < 128)
                return ascii[c];
            return OtherAdvance(c);
        }
        float LineHeight() const { return ascent + descent + leading; }

    private:
        friend class FontCache;
        float OtherAdvance(char32_t c) const;

        mutable std::mutex mutex;
        mutable std::unordered_map<char32_t, float> others;
        std::unique_ptr<QFontMetricsF> metrics;
        bool estimated = false;
        float size = 12;
    };

    static const Entry& Lookup(const BFont& font);
    // A QFont for the font, to draw with on the calling thread.
    static QFont MakeQFont(const BFont& font);
    // Whether the desktop's fonts are reachable.
    static bool DesktopFonts();
};
