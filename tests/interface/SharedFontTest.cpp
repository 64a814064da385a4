// Windows share one copy of the fonts: the font files are mapped once for the whole program,
// however many windows draw with them, and each window still shows its text.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <interface/TextView.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// How many mappings of font files the process has.
int MappedFontFiles() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        for (const char* suffix : {".ttf", ".ttc", ".otf", ".pfb"}) {
            std::string end(suffix);
            if (line.size() >= end.size() &&
                line.compare(line.size() - end.size(), end.size(), end) == 0)
                count++;
        }
    }
    return count;
}

int DarkPixels(const QImage& frame) {
    int dark = 0;
    for (int y = 0; y < frame.height(); y++)
        for (int x = 0; x < frame.width(); x++)
            if (qGray(frame.pixel(x, y)) < 100)
                dark++;
    return dark;
}

// A window showing Japanese and ASCII, drawn by its own thread; how many of its pixels are
// dark once it has drawn the text.
int OpenAndDraw(std::vector<BWindow*>* windows, const char* text) {
    auto* window = new BWindow(BRect(40, 40, 339, 139), "fonts", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(window->Bounds(), "text", window->Bounds().InsetByCopy(2, 2),
                               B_FOLLOW_ALL, B_WILL_DRAW);
    window->AddChild(view);
    view->SetText(text);
    window->Show();
    windows->push_back(window);
    int dark = 0;
    WaitUntil([&] {
        dark = DarkPixels(DisplayServer::Instance().PublishedFrame(window->DisplayId()));
        return dark > 100;
    });
    return dark;
}

} // namespace

TEST(SharedFonts, WindowsDrawingJapaneseMapTheFontFilesOnce) {
    const char* texts[] = {"日本語の行 and ASCII", "東京は雨です rain", "桜が咲き始めました",
                           "駅前に新しい喫茶店", "漢字とひらがなとカタカナ"};
    std::vector<BWindow*> windows;
    EXPECT_GT(OpenAndDraw(&windows, texts[0]), 100);
    int afterOne = MappedFontFiles();
    for (size_t i = 1; i < std::size(texts); i++)
        EXPECT_GT(OpenAndDraw(&windows, texts[i]), 100) << texts[i];
    EXPECT_GT(afterOne, 0);
    EXPECT_EQ(MappedFontFiles(), afterOne) << "each window mapped the fonts again";
    for (BWindow* window : windows)
        Close(window);
}

// A colour glyph (an emoji, from a colour font) keeps its colours; the text's colour is for
// the glyphs that have none of their own.
TEST(SharedFonts, ColourEmojiKeepTheirColours) {
    std::vector<BWindow*> windows;
    auto* window = new BWindow(BRect(40, 40, 339, 139), "emoji", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(window->Bounds(), "text", window->Bounds().InsetByCopy(2, 2),
                               B_FOLLOW_ALL, B_WILL_DRAW);
    window->AddChild(view);
    BFont emoji;
    emoji.SetFamilyAndStyle("Noto Color Emoji", "Regular");
    emoji.SetSize(20);
    view->SetFontAndColor(&emoji);
    view->SetText("😀😀😀 emoji");
    window->Show();
    int coloured = 0;
    EXPECT_TRUE(WaitUntil([&] {
        QImage frame = DisplayServer::Instance().PublishedFrame(window->DisplayId());
        coloured = 0;
        for (int y = 0; y < frame.height(); y++)
            for (int x = 0; x < frame.width(); x++) {
                QRgb p = frame.pixel(x, y);
                // The face's yellow: far from any grey.
                if (qRed(p) > 180 && qGreen(p) > 120 && qBlue(p) < 90)
                    coloured++;
            }
        return coloured > 30;
    })) << coloured
        << " yellow pixels";
    Close(window);
}
