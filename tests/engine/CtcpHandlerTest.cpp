/*
 * Sends CTCP queries to the engine as PRIVMSG lines and checks both results: the query shown in
 * the private window and the NOTICE sent back to the asker. The helpers build the three forms of
 * one body, so a case names the body once for the query, once for the display and once for the
 * answer.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineCase.h"
#include "tests/support/ExpectedVersionReply.h"

namespace {

// The query from ann to the user, and what the private window shows for it.
std::string Query(const std::string& body) {
    return ":ann!a@h PRIVMSG me :" + Ctcp(body);
}
// Unlike an ordinary message, a query is shown with its target and colon, delimiters included.
Shown QueryShown(const std::string& body) {
    return {"PRIVMSG", "<ann> me :" + Ctcp(body) + "\n"};
}
std::string Answer(const std::string& text) {
    return "NOTICE ann :" + Ctcp(text);
}

} // namespace

// The body ends at the closing delimiter or, if there is none, at the end of the line. The
// literals are split after \x01 because the C of CLIENTINFO is a hex digit and would be read as
// part of the escape. The answer goes to the sender even when the query was addressed to a
// channel.
TEST(CtcpHandler, AnswersVersionPingAndClientInfoByNoticeToTheSender) {
    RunCases({
        {"version",
         {},
         {Query("VERSION")},
         {{"Private", {QueryShown("VERSION")}}},
         {Answer(ExpectedVersionReply())}},
        {"ping echoes the whole body",
         {},
         {Query("PING 123456")},
         {{"Private", {QueryShown("PING 123456")}}},
         {Answer("PING 123456")}},
        {"client info",
         {},
         {Query("CLIENTINFO")},
         {{"Private", {QueryShown("CLIENTINFO")}}},
         {Answer("CLIENTINFO :CLIENTINFO ERRMSG PING VERSION")}},
        {"a query without its closing delimiter",
         {},
         {":ann!a@h PRIVMSG me :\x01"
          "CLIENTINFO"},
         {{"Private",
           {{"PRIVMSG", "<ann> me :\x01"
                        "CLIENTINFO\n"}}}},
         {Answer("CLIENTINFO :CLIENTINFO ERRMSG PING VERSION")}},
        {"text after the closing delimiter is not part of the body",
         {},
         {":ann!a@h PRIVMSG me :" + Ctcp("PING 1") + " tail"},
         {{"Private", {{"PRIVMSG", "<ann> me :" + Ctcp("PING 1") + " tail\n"}}}},
         {Answer("PING 1")}},
        {"a query to a channel is answered to the sender and shown privately",
         {":me!u@h JOIN #x"},
         {":ann!a@h PRIVMSG #x :" + Ctcp("VERSION")},
         {{"Private", {{"PRIVMSG", "<ann> #x :" + Ctcp("VERSION") + "\n"}}}},
         {Answer(ExpectedVersionReply())}},
    });
}

// VERSION must be the whole body, and PING needs an argument. The error reply repeats the body
// between "ERRMSG " and " :unknown query", so an empty body leaves two spaces. Error reports and
// notices get no answer, which keeps two clients from replying to each other endlessly.
TEST(CtcpHandler, AnswersOtherQueriesWithAnErrorReplyExceptErrorReports) {
    RunCases({
        {"an argument makes version unknown",
         {},
         {Query("VERSION x")},
         {{"Private", {QueryShown("VERSION x")}}},
         {Answer("ERRMSG VERSION x :unknown query")}},
        {"words are case-sensitive",
         {},
         {Query("version")},
         {{"Private", {QueryShown("version")}}},
         {Answer("ERRMSG version :unknown query")}},
        {"ping without argument",
         {},
         {Query("PING")},
         {{"Private", {QueryShown("PING")}}},
         {Answer("ERRMSG PING :unknown query")}},
        {"an empty body",
         {},
         {Query("")},
         {{"Private", {QueryShown("")}}},
         {Answer("ERRMSG  :unknown query")}},
        {"an error report gets no answer",
         {},
         {Query("ERRMSG something")},
         {{"Private", {QueryShown("ERRMSG something")}}},
         {}},
        {"a notice is another client's answer and gets none",
         {},
         {":ann!a@h NOTICE me :" + Ctcp("VERSION other 1.0")},
         {{"Private", {{"NOTICE", "<ann> me :" + Ctcp("VERSION other 1.0") + "\n"}}}},
         {}},
    });
}
