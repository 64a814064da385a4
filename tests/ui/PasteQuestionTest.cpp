// The question a paste of many lines asks, in the user's language.
#include <gtest/gtest.h>
#include <libintl.h>
#include <stdlib.h>

#include <clocale>
#include <string>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "tests/support/Alerts.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

namespace {

// Japanese from the build tree's catalogue for the one test, English again after it.
class JapaneseLanguage {
public:
    JapaneseLanguage() {
        // gettext heeds LANGUAGE only while the message locale is something other than plain "C",
        // so both have to be set here, and the destructor undoes both.
        setenv("LANGUAGE", "ja", 1);
        std::setlocale(LC_MESSAGES, "C.UTF-8");
        bindtextdomain("orvellan", ORVELLAN_TEST_LOCALE_FOLDER);
        bind_textdomain_codeset("orvellan", "UTF-8");
    }
    ~JapaneseLanguage() {
        std::setlocale(LC_MESSAGES, "C");
        unsetenv("LANGUAGE");
    }
};

// The alert, found without waiting for the window that asks, which is held until it is
// answered.
BAlert* ShownAlert() {
    // The count can be out of date by the time an index is used, so WindowAt may give null. The
    // lock waits at most 100 ms, so the walk can pass over a window that is held.
    for (int32 i = be_app->CountWindows() - 1; i >= 0; --i) {
        BWindow* window = be_app->WindowAt(i);
        if (window == nullptr || window->LockWithTimeout(100000) != B_OK)
            continue;
        // The cast and IsHidden are used under the lock, but the pointer is returned unlocked: a
        // caller has to lock the alert again before using it.
        auto* alert = dynamic_cast<BAlert*>(window);
        const bool shown = alert != nullptr && !alert->IsHidden();
        window->Unlock();
        if (shown)
            return alert;
    }
    return nullptr;
}

} // namespace

TEST(PasteQuestion, IsAskedInTheUsersLanguage) {
    ResetPreferences();
    const JapaneseLanguage japanese;
    auto* connection = new OfflineConnection;
    KOrvellWindow* window = connection->OpenPrivateWindow("#japan", "#japan");
    connection->Run();
    // Six lines, each ended by a newline; the question has to say 6, so the last newline must not
    // count as the start of a seventh.
    DisplayServer::Instance().SetClipboardText("一\n二\n三\n四\n五\n六\n");
    TypeKey(window, Qt::Key_V, Qt::ControlModifier, "\x16");
    BAlert* alert = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (alert = ShownAlert()) != nullptr; }));
    // Taken while the alert is up. Once it has closed, the pointer must not be used, and IsValid
    // on the messenger still tells that it is gone.
    const BMessenger messenger(static_cast<BLooper*>(alert));
    Locked(alert, [&] {
        EXPECT_STREQ(alert->Title(), "貼り付け");
        EXPECT_STREQ(alert->TextView()->Text(),
                     "貼り付けた 6 行を、1 行ずつ別のメッセージとして送信しますか？");
        ASSERT_NE(alert->ButtonAt(1), nullptr);
        EXPECT_STREQ(alert->ButtonAt(0)->Label(), "キャンセル");
        EXPECT_STREQ(alert->ButtonAt(1)->Label(), "送信");
    });
    BMessage escape = EscapeKey();
    messenger.SendMessage(&escape);
    ASSERT_TRUE(WaitUntil([&] { return !messenger.IsValid(); }));
    ASSERT_TRUE(Settle(window));
    // Settling the window and then making the round trip gives a wrongly sent line time to arrive;
    // looking at the requests at once could pass too early.
    RoundTrip(connection);
    EXPECT_TRUE(connection->Requests(kMsgSend).empty());
    TestApp()->RemoveConnection(connection);
    connection->End();
}
