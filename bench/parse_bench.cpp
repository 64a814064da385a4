// Parsing a server line, against copying the same line into a std::string. The summary at the
// end gives the ratio for each kind of line; the goal is a parse within four copies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RatioReporter.h"
#include "protocol/KIRCMessage.h"

namespace {

// None of these lines ends in CR LF, so the parser gets bare message text. The set mixes
// multi-byte Japanese with plain ASCII.
const std::vector<std::string> kPrivmsgLines = {
    ":tanaka!~tanaka@p1234-ipbf.tokyo.example.ne.jp PRIVMSG #orvellan :今日の会議は十五時からに"
    "変更になりました。資料は共有フォルダにあります",
    ":suzuki!~suzu@host-10-2-3-4.osaka.example.jp PRIVMSG #orvellan :I pushed the fix for the "
    "reconnect loop; could someone try it against the test server?",
    ":yamada!yamada@dialup7.example.or.jp PRIVMSG #nihongo :それは良いですね、では明日の朝に"
    "もう一度確認しましょう",
    ":kato!~kato@203.0.113.77 PRIVMSG #orvellan :the 005 parser now keeps every token, "
    "including the ones past the fifteenth",
};

const std::vector<std::string> kNumericLines = {
    ":irc.example.net 001 tanaka :Welcome to the Internet Relay Network tanaka!~t@host",
    ":irc.example.net 332 tanaka #orvellan :Release 1.0 planning, see the wiki",
    ":irc.example.net 311 tanaka suzuki ~suzu host-10-2-3-4.osaka.example.jp * :Suzuki Ichiro",
    ":irc.example.net 353 tanaka = #orvellan :@tanaka +suzuki yamada kato",
    ":irc.example.net 433 * tanaka :Nickname is already in use",
    ":irc.example.net 317 tanaka suzuki 125 1700000000 :seconds idle, signon time",
};

const std::vector<std::string> kIsupportLines = {
    ":irc.example.net 005 tanaka RFC2812 IRCD=ngIRCd CHARSET=UTF-8 CASEMAPPING=ascii "
    "PREFIX=(qaohv)~&@%+ CHANTYPES=#&+ CHANMODES=beI,k,l,imMnOPQRstVz CHANLIMIT=#&+:10 "
    "CHANNELLEN=50 NICKLEN=9 TOPICLEN=490 AWAYLEN=127 KICKLEN=400 MODES=5 MAXLIST=beI:50 "
    "EXCEPTS=e INVEX=I PENALTY :are supported on this server",
    ":irc.example.net 005 tanaka NETWORK=ExampleNet STATUSMSG=@+ CALLERID=g KNOCK SAFELIST "
    "ELIST=CMNTU WHOX MONITOR=100 TARGMAX=NAMES:1,LIST:1,KICK:1,WHOIS:1,PRIVMSG:4 "
    "EXTBAN=$,ajrxz CLIENTVER=3.0 SILENCE=15 USERLEN=10 HOSTLEN=63 DEAF=D :are supported",
};

// The baseline runs the same loop as Parse, so the loop's own cost weighs on both sides of the
// ratio. Each line is too long for the string's inline buffer, so a copy includes a heap
// allocation and its release.
void Copy(benchmark::State& state, const std::vector<std::string>& lines) {
    size_t i = 0;
    for (auto _ : state) {
        std::string copy(lines[i]);
        // Letting the pointer escape and then clobbering memory forces the copied bytes to be
        // written; otherwise the compiler could drop the unused copy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        // Wraps by comparison, which spares the timed loop a division: with four lines, i runs 0,
        // 1, 2, 3, 0. The list must not be empty, since lines[0] is read first.
        i = i + 1 == lines.size() ? 0 : i + 1;
    }
}

void Parse(benchmark::State& state, const std::vector<std::string>& lines) {
    size_t i = 0;
    for (auto _ : state) {
        // Construction and destruction both fall inside the timed loop, as they do for the string
        // in Copy.
        KIRCMessage message(nullptr, lines[i]);
        benchmark::DoNotOptimize(message.params.data());
        benchmark::ClobberMemory();
        i = i + 1 == lines.size() ? 0 : i + 1;
    }
}

struct LineKind {
    const char* name;
    const std::vector<std::string>* lines;
};

// An entry added here is both registered and reported, as main walks this table twice.
const LineKind kKinds[] = {
    {"privmsg", &kPrivmsgLines},
    {"numeric", &kNumericLines},
    {"isupport", &kIsupportLines},
};

} // namespace

int main(int argc, char** argv) {
    // Five repetitions, compared by their medians: single runs on a shared machine vary by a
    // quarter. --benchmark_enable_random_interleaving=true steadies them further.
    for (const LineKind& kind : kKinds) {
        const std::vector<std::string>& lines = *kind.lines;
        // Both functions need the same signature, because the braced list deduces one pair type
        // for its elements.
        for (auto [label, run] : {std::pair{"Copy/", &Copy}, std::pair{"Parse/", &Parse}}) {
            benchmark::RegisterBenchmark((label + std::string(kind.name)).c_str(), run, lines)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    // Takes the library's own flags out of argv, so whatever remains is reported as unrecognized
    // and ends the run before measuring.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nparse / copy per line (goal <= 4):\n");
    for (const LineKind& kind : kKinds) {
        // The names must match the registered ones, such as "Parse/isupport". A kind without a
        // ratio gets no row.
        if (auto ratio =
                reporter.Ratio(std::string("Parse/") + kind.name, std::string("Copy/") + kind.name))
            std::printf("  %-9s %.2f\n", kind.name, *ratio);
    }
    // A ratio above the goal is only printed; the exit status stays 0.
    return 0;
}
