// The first-run dialog's answers and the settings they make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/KFirstRunDialog.h"

namespace {

std::string Joined(const std::vector<SettingValue>& values) {
    std::string text;
    for (const SettingValue& value : values)
        text += value.key + "=" + value.value + ";";
    return text;
}

} // namespace

TEST(FirstRun, AnswersMakeTheSettingsOrSayWhatIsWrong) {
    struct Case {
        const char* description;
        KFirstRunDialog::Answers answers;
        std::string settings; // empty: refused
    };
    const std::vector<Case> cases = {
        {"everything given",
         {" irc.example.net ", "6668", false, "kei", "田中 恵"},
         "Server=irc.example.net;Port=6668;TLS=false;NickName=kei;RealName=田中 恵;"},
        {"no port: the usual one",
         {"irc.example.net", "", false, "kei", ""},
         "Server=irc.example.net;Port=6667;TLS=false;NickName=kei;"},
        {"no port with TLS",
         {"irc.example.net", "", true, "kei", ""},
         "Server=irc.example.net;Port=6697;TLS=true;NickName=kei;"},
        {"no server", {"  ", "6667", false, "kei", ""}, ""},
        {"no nickname", {"irc.example.net", "6667", false, "", ""}, ""},
        {"a port out of range", {"irc.example.net", "70000", false, "kei", ""}, ""},
        {"a port of zero", {"irc.example.net", "0", false, "kei", ""}, ""},
        {"a port that is not a number", {"irc.example.net", "66a7", false, "kei", ""}, ""},
        {"a space in the server", {"irc example", "6667", false, "kei", ""}, ""},
        {"a space in the nickname", {"irc.example.net", "6667", false, "k ei", ""}, ""},
        {"a comment sign that the file would cut", {"irc.example.net", "", false, "kei", "#1"}, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::vector<SettingValue> values = KFirstRunDialog::SettingsFor(c.answers, &why);
        EXPECT_EQ(Joined(values), c.settings) << c.description;
        EXPECT_EQ(why.empty(), !c.settings.empty()) << c.description << ": " << why;
    }
}
