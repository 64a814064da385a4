// What a window shows, read back from the frame it published.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <interface/TextView.h>
#include <interface/Window.h>

#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"

namespace {

struct Line {
    const char* text;
    rgb_color color;
};

// The three colours differ by 220 in at least one channel, so a pixel within 60 of one can't also
// be within 60 of another. Each text ends in a newline, which puts entry i on line i.
const Line kLines[] = {
    {"赤い行です\n", {220, 0, 0, 255}},
    {"緑の行です\n", {0, 170, 0, 255}},
    {"青い行です\n", {0, 0, 220, 255}},
};

// How near a pixel is to a colour: the largest difference of a channel.
int Distance(QRgb pixel, rgb_color c) {
    // Alpha plays no part. For pixel (200, 30, 10) against (220, 0, 0) the differences are 20, 30
    // and 10, so the distance is 30.
    return std::max({std::abs(qRed(pixel) - c.red), std::abs(qGreen(pixel) - c.green),
                     std::abs(qBlue(pixel) - c.blue)});
}

int CountNear(const QImage& image, QRect band, rgb_color color) {
    int count = 0;
    // The bounds are inclusive because QRect::bottom() is top + height - 1. The band has to lie
    // inside the image.
    for (int y = band.top(); y <= band.bottom(); y++)
        for (int x = band.left(); x <= band.right(); x++)
            if (Distance(image.pixel(x, y), color) < 60)
                count++;
    return count;
}

// The ink of a band, as a bitmap cropped to what is drawn.
std::vector<std::string> Ink(const QImage& image, QRect band) {
    // The box starts inside out, so the first dark pixel sets all four edges. If a band of several
    // rows has no dark pixel, top stays below bottom and the result has no rows.
    int top = band.bottom();
    int bottom = band.top();
    int left = band.right();
    int right = band.left();
    for (int y = band.top(); y <= band.bottom(); y++)
        for (int x = band.left(); x <= band.right(); x++)
            if (qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    std::vector<std::string> rows;
    // Cropping drops the glyph's position, so the same shape drawn on two different lines gives
    // equal bitmaps.
    for (int y = top; y <= bottom; y++) {
        std::string row;
        for (int x = left; x <= right; x++)
            row.push_back(qGray(image.pixel(x, y)) < 128 ? '#' : '.');
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(Pixels, ColouredJapaneseLinesShowTheirColoursWhereTheyAre) {
    auto* window = new BWindow(BRect(100, 100, 399, 299), "pixels", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(BRect(0, 0, 299, 199), "Output", BRect(1, 1, 298, 198), B_FOLLOW_ALL,
                               B_WILL_DRAW);
    // Without this the view would ignore the runs passed to Insert and show all lines in one
    // colour.
    view->SetStylable(true);
    view->MakeEditable(false);
    window->AddChild(view);
    BFont font;
    font.SetSize(20);
    std::vector<QRect> bands;
    for (const Line& line : kLines) {
        text_run_array runs;
        runs.count = 1;
        runs.runs[0].font = font;
        runs.runs[0].color = line.color;
        // Offsets count UTF-8 bytes, not characters: five kana or kanji of 3 bytes and a newline
        // make 16, so the lines start at 0, 16 and 32.
        int32 offset = view->TextLength();
        view->Insert(offset, line.text, int32(strlen(line.text)), &runs);
    }
    for (size_t i = 0; i < std::size(kLines); i++) {
        float height = 0;
        int32 offset = 0;
        for (size_t j = 0; j < i; j++)
            offset += int32(strlen(kLines[j].text));
        // PointAt gives the top of the line in the view's coordinates and fills in its height. The
        // frame is the whole window's, hence the conversion.
        BPoint top = view->ConvertToWindow(view->PointAt(offset, &height));
        bands.push_back(QRect(0, int(top.y), 300, int(height)));
    }
    window->Show();
    QImage frame = CurrentFrame(window);
    ASSERT_FALSE(frame.isNull());
    for (size_t i = 0; i < std::size(kLines); i++) {
        for (size_t j = 0; j < std::size(kLines); j++) {
            // Pairing each band with every colour also catches a run that spills onto a
            // neighbouring line.
            int count = CountNear(frame, bands[i], kLines[j].color);
            if (i == j)
                EXPECT_GT(count, 100) << "line " << i << " shows its colour";
            else
                EXPECT_EQ(count, 0) << "line " << i << " shows no colour of line " << j;
        }
    }
    Close(window);
}

TEST(Pixels, JapaneseGlyphsAreNotBlankOrMissingBoxes) {
    auto* window = new BWindow(BRect(100, 100, 299, 299), "glyphs", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(BRect(0, 0, 199, 199), "glyphs", BRect(1, 1, 198, 198), B_FOLLOW_ALL,
                               B_WILL_DRAW);
    window->AddChild(view);
    BFont font(be_plain_font);
    font.SetSize(24);
    view->SetFontAndColor(0, 0, &font);
    // An unassigned code point: no font has it, so it is drawn as the missing glyph.
    view->SetText("日\n本\n\xcd\xb8\n");
    std::vector<QRect> bands;
    // Each kanji takes 3 bytes and its newline one, so the three lines start at bytes 0, 4 and 8.
    for (int32 offset : {0, 4, 8}) {
        float height = 0;
        BPoint top = view->ConvertToWindow(view->PointAt(offset, &height));
        bands.push_back(QRect(0, int(top.y), 200, int(height)));
    }
    window->Show();
    QImage frame = CurrentFrame(window);
    auto nichi = Ink(frame, bands[0]);
    auto hon = Ink(frame, bands[1]);
    auto missing = Ink(frame, bands[2]);
    EXPECT_GT(nichi.size(), 10u) << "日 is drawn";
    EXPECT_GT(hon.size(), 10u) << "本 is drawn";
    // Had the font no glyph for the kanji, it would be drawn as the missing glyph too, and the two
    // bitmaps would be equal.
    EXPECT_NE(nichi, missing);
    EXPECT_NE(hon, missing);
    EXPECT_NE(nichi, hon) << "two different glyphs, not the same box twice";
    Close(window);
}
