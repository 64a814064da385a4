// Measured fonts and their glyphs, shared by every thread: one entry per family, style and
// size, made on first use and kept for the rest of the run. Advances of the ASCII characters
// are measured when the entry is made, others on first use; a glyph is drawn once, on first
// use, as a coverage mask that every window then blends into its frame. All work with Qt's
// fonts runs on the font thread (FontThread.h), so that the font files are mapped and read once
// for the whole program instead of once per window.
//
// Fonts need the desktop's font database: until the display server is open, entries measure
// with estimates and have no glyphs.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <interface/Font.h>

class FontCache {
public:
    // A character, or a character with the marks that go on it, as drawn in black.
    struct Glyph {
        // Format_Alpha8, how much each pixel is covered, for a glyph drawn in the text's
        // colour; Format_ARGB32_Premultiplied for a glyph with colours of its own (an emoji of
        // a colour font). Null for a blank glyph.
        QImage mask;
        // Where the mask's top left corner goes, from the pen's position on the baseline.
        int left = 0;
        int top = 0;
    };

    struct Entry {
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
        // Measures the characters of a UTF-8 text that were not measured yet, all in one visit
        // to the font thread instead of one a character.
        void Measure(const char* text, int32 length) const;

        // The glyph of one character with its pen at `quarter` quarters of a pixel right of a
        // pixel's edge (0 to 3).
        Glyph GlyphOf(char32_t c, int quarter) const;
        // The glyph of a character followed by marks or joined characters.
        Glyph GlyphOf(const std::u32string& cluster, int quarter) const;

    private:
        friend class FontCache;
        float OtherAdvance(char32_t c) const;
        // The same with the mutex held.
        float OtherAdvanceHeld(char32_t c) const;
        const Glyph& GlyphHeld(char32_t c, int quarter) const;
        const Glyph& GlyphHeld(const std::u32string& cluster, int quarter) const;
        void PrepareHeld(const std::vector<uint64_t>& keys) const;
        Glyph Draw(const std::u32string& text, int quarter) const;

        mutable std::mutex mutex;
        mutable std::unordered_map<char32_t, float> others;
        // By character and quarter: the character shifted left by two bits.
        mutable std::unordered_map<uint64_t, Glyph> glyphs;
        mutable std::map<std::pair<std::u32string, int>, Glyph> clusters;
        // Used on the font thread only.
        QFont font;
        std::unique_ptr<QFontMetricsF> metrics;
        bool estimated = false;
        float size = 12;
    };

    // An entry's advances and glyphs for a run of text, under one hold of the entry's mutex
    // instead of one a character. A glyph it gives is good until its next call.
    class Run {
    public:
        explicit Run(const Entry& entry) : entry_(entry), hold_(entry.mutex) {}
        float Advance(char32_t c) const {
            return c < 128 ? entry_.ascii[c] : entry_.OtherAdvanceHeld(c);
        }
        const Glyph& GlyphOf(char32_t c, int quarter) const { return entry_.GlyphHeld(c, quarter); }
        const Glyph& GlyphOf(const std::u32string& cluster, int quarter) const {
            return entry_.GlyphHeld(cluster, quarter);
        }
        // Draws the glyphs of these characters (shifted left by two bits, with the quarter
        // below) that were not drawn yet, all in one visit to the font thread.
        void Prepare(const std::vector<uint64_t>& keys) const { entry_.PrepareHeld(keys); }

    private:
        const Entry& entry_;
        std::lock_guard<std::mutex> hold_;
    };

    static const Entry& Lookup(const BFont& font);
    // Whether the desktop's fonts are reachable.
    static bool DesktopFonts();
};
