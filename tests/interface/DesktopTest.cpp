// Fonts and the desktop services the program calls directly.
#include <atomic>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QCursor>
#include <QFontDatabase>

#include <app/Application.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "display/FrameWidget.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

TEST(Fonts, ThePlainFontIsTheDesktopsAndShowsJapanese) {
    font_family family;
    be_plain_font->GetFamilyAndStyle(&family, nullptr);
    EXPECT_TRUE(
        QFontDatabase::writingSystems(QString::fromUtf8(family)).contains(QFontDatabase::Japanese))
        << family;
    EXPECT_GE(be_plain_font->Size(), 9);
    font_height h;
    be_plain_font->GetHeight(&h);
    EXPECT_GT(h.ascent, 0);
    EXPECT_GT(h.descent, 0);
    EXPECT_GE(h.leading, 0);
    // Three characters must measure wider than the first one alone, which shows that the width
    // adds up over the UTF-8 text.
    EXPECT_GT(be_plain_font->StringWidth("日本語"), be_plain_font->StringWidth("日"));
    EXPECT_EQ(be_plain_font->StringWidth(""), 0);
}

TEST(Fonts, FamiliesAndStylesAreTheInstalledOnes) {
    update_font_families(false);
    int32 count = count_font_families();
    ASSERT_GT(count, 0);
    // Names are gathered in a set because the order of enumeration doesn't matter here, only
    // whether a given family is among them.
    std::set<std::string> families;
    for (int32 i = 0; i < count; i++) {
        font_family family;
        ASSERT_EQ(get_font_family(i, &family), B_OK);
        families.insert(family);
    }
    font_family past;
    // Valid indexes run from 0 to count - 1, so count itself is the first one that must be
    // refused.
    EXPECT_NE(get_font_family(count, &past), B_OK);
    ASSERT_TRUE(families.count("Noto Sans CJK JP")) << "installed on every machine of ours";
    int32 styles = count_font_styles("Noto Sans CJK JP");
    ASSERT_GT(styles, 0);
    std::set<std::string> names;
    for (int32 i = 0; i < styles; i++) {
        font_style style;
        ASSERT_EQ(get_font_style("Noto Sans CJK JP", i, &style), B_OK);
        names.insert(style);
    }
    EXPECT_TRUE(names.count("Regular"));
    EXPECT_TRUE(names.count("Bold"));
    font_style none;
    EXPECT_NE(get_font_style("No Such Family", 0, &none), B_OK);
    EXPECT_EQ(count_font_styles("No Such Family"), 0);
}

TEST(Fonts, FamilyAndStyleChangeApartAndSizeChangesMetrics) {
    BFont font(be_plain_font);
    // A null argument leaves that half of the font as it was. The two calls change one half each,
    // and the checks after each call confirm that the other half is untouched.
    font.SetFamilyAndStyle("DejaVu Sans", nullptr);
    EXPECT_EQ(font.Family(), "DejaVu Sans");
    EXPECT_EQ(font.Style(), be_plain_font->Style()) << "a null style stays";
    font.SetFamilyAndStyle(nullptr, "Bold");
    EXPECT_EQ(font.Family(), "DejaVu Sans");
    EXPECT_EQ(font.Style(), "Bold");
    BFont small(be_plain_font);
    small.SetSize(10);
    BFont large(be_plain_font);
    large.SetSize(30);
    font_height hs;
    font_height hl;
    small.GetHeight(&hs);
    large.GetHeight(&hl);
    // Size 30 is three times size 10, but hinting and rounding can keep metrics from scaling
    // exactly, so the test asks only for more than double.
    EXPECT_GT(hl.ascent + hl.descent, 2 * (hs.ascent + hs.descent));
    EXPECT_GT(large.StringWidth("abc"), 2 * small.StringWidth("abc"));
    EXPECT_GT(BFont(&font).StringWidth("abc"), 0);
}

TEST(Desktop, MenuColourFocusPolicyPointerAndCursor) {
    menu_info info;
    ASSERT_EQ(get_menu_info(&info), B_OK);
    EXPECT_EQ(info.background_color, make_color(219, 219, 219)) << "no desktop palette here";
    EXPECT_FALSE(focus_follows_mouse()) << "unless the desktop says so";
    // The setting outlives this test's local objects, so it is switched back to false below; the
    // check above relies on finding it false.
    set_focus_follows_mouse(true);
    EXPECT_TRUE(focus_follows_mouse());
    set_focus_follows_mouse(false);

    set_mouse_position(116, 181);
    QPoint where;
    EXPECT_TRUE(WaitUntil([&] {
        // QCursor belongs to the GUI thread, so each poll reads the position there and copies it
        // into where for the comparison.
        OnGuiThread([&] { where = QCursor::pos(); });
        return where == QPoint(116, 181);
    }));

    auto* window = new BWindow(BRect(10, 10, 109, 109), "cursor", B_TITLED_WINDOW, 0);
    window->Show();
    be_app->SetCursor(B_HAND_CURSOR);
    // Starting from the arrow means the wait can end only after a pointing hand has really been
    // read from the widget.
    Qt::CursorShape shape = Qt::ArrowCursor;
    EXPECT_TRUE(WaitUntil([&] {
        OnGuiThread([&] {
            // The lookup may give null; shape then keeps its last value and the next poll tries
            // again.
            if (FrameWidget* w = DisplayServer::Instance().WidgetForTesting(window->DisplayId()))
                shape = w->cursor().shape();
        });
        return shape == Qt::PointingHandCursor;
    }));
    // The cursor was set on the application, not on this window, so it is put back before the test
    // ends.
    be_app->SetCursor(B_CURSOR_SYSTEM_DEFAULT);
    Close(window);
}

TEST(Desktop, PulseReachesViewsThatAskForIt) {
    // The view asks for pulses through B_PULSE_NEEDED. Its counter is atomic because Pulse() runs
    // in the window's thread while the test thread polls.
    struct Pulsing : BView {
        Pulsing() : BView(BRect(0, 0, 9, 9), "pulsing", B_FOLLOW_NONE, B_PULSE_NEEDED) {}
        void Pulse() override { pulses++; }
        std::atomic<int> pulses{0};
    };
    auto* window = new BWindow(BRect(10, 10, 109, 109), "pulse", B_TITLED_WINDOW, 0);
    auto* view = new Pulsing;
    window->AddChild(view);
    // The rate is in microseconds: 20000 is one pulse every 20 ms, so the three pulses awaited
    // below take about 60 ms. Waiting for three shows that the pulse repeats.
    window->SetPulseRate(20000);
    window->Show();
    EXPECT_TRUE(WaitUntil([&] { return view->pulses.load() >= 3; }));
    Close(window);
}

TEST(Desktop, MinimizeAndActivate) {
    auto* window = new BWindow(BRect(10, 10, 109, 109), "minimize", B_TITLED_WINDOW, 0);
    window->Show();
    Locked(window, [&] { window->Minimize(true); });
    // The window's own state must change by the time Minimize() returns, so it is checked at once.
    // The desktop's widget may follow later and is therefore polled.
    EXPECT_TRUE(window->IsMinimized());
    bool minimizedOnDesktop = false;
    EXPECT_TRUE(WaitUntil([&] {
        OnGuiThread([&] {
            if (FrameWidget* w = DisplayServer::Instance().WidgetForTesting(window->DisplayId()))
                minimizedOnDesktop = w->isMinimized();
        });
        return minimizedOnDesktop;
    }));
    // Activating a minimized window also restores it. minimizedOnDesktop is still true from the
    // wait above, so the next wait needs a fresh reading from the widget to succeed.
    Locked(window, [&] { window->Activate(); });
    EXPECT_FALSE(window->IsMinimized());
    EXPECT_TRUE(WaitUntil([&] {
        OnGuiThread([&] {
            if (FrameWidget* w = DisplayServer::Instance().WidgetForTesting(window->DisplayId()))
                minimizedOnDesktop = w->isMinimized();
        });
        return !minimizedOnDesktop;
    }));
    Close(window);
}
