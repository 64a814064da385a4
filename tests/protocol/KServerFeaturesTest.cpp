#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/KCaseMapping.h"
#include "protocol/KServerFeatures.h"

namespace {

using Rules = KCaseMapping::Rules;

struct FeatureCase {
    const char* description;
    std::vector<std::string> tokens;
    Rules rules;
    std::string prefixes;
    size_t nickLength;
};

} // namespace

TEST(KServerFeatures, TokensOfTodaysServersAndHostileValues) {
    const std::string huge(5000, 'x');
    const FeatureCase cases[] = {
        {"nothing named", {}, Rules::kRfc1459, "@+", 0},
        {"ngircd",
         {"CASEMAPPING=ascii", "PREFIX=(qaohv)~&@%+", "NICKLEN=30"},
         Rules::kAscii,
         "~&@%+",
         30},
        {"InspIRCd",
         {"CASEMAPPING=rfc1459", "PREFIX=(ohv)@%+", "NICKLEN=30"},
         Rules::kRfc1459,
         "@%+",
         30},
        {"strict", {"CASEMAPPING=strict-rfc1459"}, Rules::kStrictRfc1459, "@+", 0},
        {"a later token wins", {"NICKLEN=9", "NICKLEN=15"}, Rules::kRfc1459, "@+", 15},
        {"unknown or huge rules",
         {"CASEMAPPING=rfc7613", "CASEMAPPING=" + huge},
         Rules::kRfc1459,
         "@+",
         0},
        {"no prefixes at all", {"PREFIX="}, Rules::kRfc1459, "", 0},
        {"letters, digits or nickname characters are no symbols",
         {"PREFIX=(ov)ab", "PREFIX=(o)1", "PREFIX=(o)[", "PREFIX=(o)_"},
         Rules::kRfc1459,
         "@+",
         0},
        {"a repeated symbol or no closing parenthesis",
         {"PREFIX=(oo)@@", "PREFIX=(ov@+"},
         Rules::kRfc1459,
         "@+",
         0},
        {"at most sixteen symbols",
         {"PREFIX=(" + std::string(20, 'a') + ")!\"#$%&'()*+./;<=>?@"},
         Rules::kRfc1459,
         "!\"#$%&'()*+./;<=",
         0},
        {"a huge length is capped", {"NICKLEN=99999999999999999999999"}, Rules::kRfc1459, "@+", 64},
        {"lengths that are no number",
         {"NICKLEN=-5", "NICKLEN=0", "NICKLEN=9x", "NICKLEN="},
         Rules::kRfc1459,
         "@+",
         0},
        {"names alone", {"CASEMAPPING", "PREFIX", "NICKLEN"}, Rules::kRfc1459, "@+", 0},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.description);
        KServerFeatures features;
        for (const std::string& token : c.tokens)
            features.ReadToken(token);
        EXPECT_EQ(features.CaseMapping().rules(), c.rules);
        EXPECT_EQ(features.Prefixes(), c.prefixes);
        EXPECT_EQ(features.NickLength(), c.nickLength);
    }
}

TEST(KCaseMapping, FoldsTheWireBytesByTheRules) {
    const KCaseMapping bytes, ascii(Rules::kAscii), strict(Rules::kStrictRfc1459),
        rfc(Rules::kRfc1459);
    EXPECT_FALSE(bytes.Same("#Japan", "#japan"));
    EXPECT_TRUE(ascii.Same("#Japan", "#jAPAN"));
    EXPECT_FALSE(ascii.Same("#a[]\\", "#a{}|"));
    EXPECT_TRUE(strict.Same("#A[]\\", "#a{}|"));
    EXPECT_FALSE(strict.Same("#a~", "#a^"));
    EXPECT_TRUE(rfc.Same("#a~[", "#A^{"));
    // 日 is ESC $ B F | in JIS; the kanji whose bytes are f | is the same name to a server.
    EXPECT_TRUE(ascii.Same("#日本語", "#脣諚語"));
    EXPECT_FALSE(bytes.Same("#日本語", "#脣諚語"));
    // The escapes fold with the rest, as they do on the server.
    EXPECT_EQ(rfc.Key("#日"), "#\x1b$bf|\x1b(b");
}

// A name is matched against a kept key without making its own when it is ASCII: the answer
// must be the one the keys give, for names of other lengths and for names that need JIS.
TEST(KCaseMapping, MatchesAKeyAsItsOwnKeyWould) {
    const KCaseMapping rfc(Rules::kRfc1459);
    const std::string japan = rfc.Key("#Japan");
    const std::string kanji = rfc.Key("#日本");
    // Long enough to be compared eight bytes at a time.
    const std::string japanese = rfc.Key("#Japanese");
    struct Case {
        const char* name;
        const std::string& key;
    };
    for (const Case& c :
         {Case{"#JAPAN", japan}, Case{"#japa", japan}, Case{"#japans", japan}, Case{"", japan},
          Case{"#日本", kanji}, Case{"#日", kanji}, Case{"#\x1b$BF|K\\\x1b(B", kanji},
          Case{"#\x1b$bf|k|\x1b(b", kanji}, Case{"#japanese", japanese},
          Case{"#JAPANESE", japanese}, Case{"#japanesX", japanese}, Case{"#xapanese", japanese},
          Case{"#日本ab", japanese}, Case{"#japanese[~]", rfc.Key("#JAPANESE{^}")}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rfc.HasKey(c.name, c.key), rfc.Key(c.name) == c.key);
        EXPECT_EQ(rfc.Same(c.name, c.key), rfc.Key(c.name) == rfc.Key(c.key));
        // Maps searched by name: equal where the keys are, and hashed as the key is.
        const KCaseMapping::Name name{c.name};
        const KCaseMapping::KeyHash hash(rfc.rules());
        EXPECT_EQ(KCaseMapping::KeyEqual(rfc.rules())(name, c.key), rfc.Key(c.name) == c.key);
        EXPECT_EQ(hash(name), hash(rfc.Key(c.name)));
    }
}
