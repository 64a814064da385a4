/*
 * Runs a table of rows, each against its own EngineScenario, and compares what the windows showed,
 * what was sent and, where the row names it, the state left behind.
 */
#include "tests/support/EngineCase.h"

#include <gtest/gtest.h>

void RunCases(const std::vector<EngineCase>& cases) {
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        if (!c.before.empty())
            scenario.Feed(c.before);
        // Drops the lines that setting the scene sent, so that c.wire is compared only with what
        // c.lines causes.
        scenario.Wire();
        for (const auto& [key, text] : c.templates)
            EngineScenario::SetTemplate(key, text);

        EXPECT_EQ(scenario.Feed(c.lines), c.shown);
        EXPECT_EQ(scenario.Wire(), c.wire);

        const EngineState state = scenario.State();
        const After& after = c.after;
        if (after.nickname) {
            EXPECT_EQ(state.nickname, *after.nickname);
        }
        if (after.away) {
            EXPECT_EQ(state.away, *after.away);
        }
        if (after.users) {
            EXPECT_EQ(state.users, *after.users);
        }
        if (after.windows) {
            EXPECT_EQ(state.windows, *after.windows);
        }
        if (after.connected) {
            EXPECT_EQ(state.connected, *after.connected);
        }
    }
}

std::string Ctcp(const std::string& text) {
    return "\x01" + text + "\x01";
}
