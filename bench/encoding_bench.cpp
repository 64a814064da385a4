// Converting whole chat lines, against glibc iconv converting the same lines directly between
// ISO-2022-JP and UTF-8, and against copying the bytes. The corpus is generated the same way on
// every run; before timing, every line is checked to come out byte for byte as iconv's. The
// summary at the end gives the ratios and their goals.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "encoding/IncomingLine.h"
#include "encoding/JISConversion.h"
#include "tests/support/IconvConverter.h"

namespace {

// A piece of a message as typed, and in the full-width form that ISO-2022-JP can carry.
struct Phrase {
    const char* typed;
    const char* fullwidth;
};

const Phrase kJapanese[] = {
    {"こんにちは", nullptr},
    {"おはようございます", nullptr},
    {"今日はいい天気ですね", nullptr},
    {"明日の会議は十時からです", nullptr},
    {"資料は共有フォルダに置きました", nullptr},
    {"了解しました", nullptr},
    {"ありがとうございます！", nullptr},
    {"それは面白いですね（笑）", nullptr},
    {"ちょっと待ってください", nullptr},
    {"「新しい版」を試してみました", nullptr},
    {"『取扱説明書』によると、", nullptr},
    {"電車が遅れているので少し遅刻します", nullptr},
    {"昼ご飯は何にしますか？", nullptr},
    {"東京は雨、大阪は晴れだそうです", nullptr},
    {"接続が切れました…", nullptr},
    {"再起動したら直りました", nullptr},
    {"お疲れさまでした〜", nullptr},
    {"では、また後で。", nullptr},
    {"第３四半期の売上は前年比１２０％", nullptr},
    {"★重要★　本日十七時締切", nullptr},
    {"漢字変換がうまくいかない", nullptr},
    {"日本語の入力ができるようになった", nullptr},
    {"よろしくお願いします", nullptr},
    {"なるほど、そういうことか", nullptr},
};

const Phrase kHalfwidth[] = {
    {"ﾃｽﾄ", "テスト"},         {"ﾊﾟｿｺﾝ", "パソコン"},      {"ｶﾞﾝﾊﾞﾚ", "ガンバレ"},
    {"ｻｰﾊﾞｰ", "サーバー"},     {"ｿﾌﾄｳｪｱ", "ソフトウェア"}, {"ﾒｰﾙ", "メール"},
    {"ﾌﾟﾛｸﾞﾗﾑ", "プログラム"}, {"ｺﾞﾒﾝ｡", "ゴメン。"},      {"ｳﾞｧｲｵﾘﾝ", "ヴァイオリン"},
};

const Phrase kASCII[] = {
    {"ok", nullptr},    {"lol", nullptr}, {"http://www.example.co.jp/", nullptr},
    {"Linux", nullptr}, {"R4", nullptr},  {"make install", nullptr},
    {"gcc", nullptr},   {":-)", nullptr}, {"IRC", nullptr},
    {"ftp", nullptr},   {"2.0", nullptr}, {"PPP", nullptr},
};

const char* const kNicks[] = {"tanaka", "suzuki", "yamada", "kato", "watanabe", "ito"};
const char* const kChannels[] = {"#日本語", "#linux-jp", "#アニメ", "#test", "#雑談"};

// A small generator with a fixed seed, so that the corpus is the same on every machine.
class Generator {
public:
    uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    size_t Pick(size_t count) { return Next() % count; }

private:
    uint64_t state = 0x0123456789ABCDEFULL;
};

struct Line {
    std::string typed;     // UTF-8 as typed, with CR LF
    std::string fullwidth; // the same with half-width katakana made full-width, with CR LF
    std::string jis;       // as received: iconv's ISO-2022-JP of the full-width form, no CR LF
    std::string received;  // as received from a UTF-8 sender: the typed form, no CR LF
};

template <size_t N> void Append(Line& line, const Phrase (&phrases)[N], Generator& random) {
    const Phrase& p = phrases[random.Pick(N)];
    line.typed += p.typed;
    line.fullwidth += p.fullwidth ? p.fullwidth : p.typed;
}

void AppendBoth(Line& line, const std::string& text) {
    line.typed += text;
    line.fullwidth += text;
}

// Mostly Japanese chat, some English, some half-width katakana, and a few server replies.
Line MakeLine(Generator& random) {
    Line line;
    const std::string nick = kNicks[random.Pick(std::size(kNicks))];
    if (random.Pick(10) == 0) {
        AppendBoth(line, ":irc.example.net 372 " + nick + " :- Welcome, have a good time here");
    } else {
        AppendBoth(line, ":" + nick + "!~" + nick + "@p" + std::to_string(random.Pick(9000)) +
                             ".tokyo.example.ne.jp PRIVMSG " +
                             kChannels[random.Pick(std::size(kChannels))] + " :");
        const size_t pieces = 1 + random.Pick(4);
        for (size_t i = 0; i < pieces; ++i) {
            if (i > 0 && random.Pick(2) == 0)
                AppendBoth(line, " ");
            const size_t kind = random.Pick(20);
            if (kind < 14)
                Append(line, kJapanese, random);
            else if (kind < 17)
                Append(line, kASCII, random);
            else
                Append(line, kHalfwidth, random);
        }
    }
    AppendBoth(line, "\r\n");
    return line;
}

constexpr size_t kCorpusLines = 4000;

struct Corpus {
    std::vector<Line> lines;
    size_t jisBytes = 0;
    size_t typedBytes = 0;
};

const Corpus& TheCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        Generator random;
        IconvConverter toJIS("ISO-2022-JP", "UTF-8");
        for (size_t i = 0; i < kCorpusLines; ++i) {
            Line line = MakeLine(random);
            const auto jis = toJIS.Convert(line.fullwidth);
            if (!jis) {
                std::fprintf(stderr, "iconv cannot convert corpus line %zu\n", i);
                std::exit(1);
            }
            line.jis = jis->substr(0, jis->size() - 2);
            line.received.assign(line.typed.data(), line.typed.size() - 2);
            c.jisBytes += line.jis.size();
            c.typedBytes += line.typed.size();
            c.lines.push_back(std::move(line));
        }
        return c;
    }();
    return corpus;
}

// Our output must be iconv's on every line, in both directions.
bool MatchesIconv(const Corpus& corpus) {
    IconvConverter toUTF8("UTF-8", "ISO-2022-JP");
    IconvConverter toJIS("ISO-2022-JP", "UTF-8");
    size_t mismatches = 0;
    for (size_t i = 0; i < corpus.lines.size(); ++i) {
        const Line& line = corpus.lines[i];
        if (ConvertFromJIS(line.jis) != toUTF8.Convert(line.jis).value_or("")) {
            std::fprintf(stderr, "inbound line %zu differs from iconv\n", i);
            ++mismatches;
        }
        std::string room;
        if (ReadIncoming(line.jis, room) != ConvertFromJIS(line.jis) ||
            ReadIncoming(line.received, room).data() != line.received.data()) {
            std::fprintf(stderr, "inbound line %zu is not read in its encoding\n", i);
            ++mismatches;
        }
        if (ConvertToJIS(line.typed) != toJIS.Convert(line.fullwidth).value_or("")) {
            std::fprintf(stderr, "outbound line %zu differs from iconv\n", i);
            ++mismatches;
        }
    }
    std::printf("corpus: %zu lines, %zu bytes of JIS; %zu differ from iconv\n", corpus.lines.size(),
                corpus.jisBytes, mismatches);
    return mismatches == 0;
}

void Count(benchmark::State& state, size_t bytes) {
    const double lines = double(state.iterations()) * double(kCorpusLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void InboundMemcpy(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    char buffer[1024];
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::memcpy(buffer, line.jis.data(), line.jis.size());
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.jisBytes);
}

void InboundIconv(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    IconvConverter toUTF8("UTF-8", "ISO-2022-JP");
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            auto utf8 = toUTF8.Convert(line.jis);
            benchmark::DoNotOptimize(utf8);
        }
    }
    Count(state, corpus.jisBytes);
}

void InboundConvertFromJIS(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string utf8 = ConvertFromJIS(line.jis);
            benchmark::DoNotOptimize(utf8);
        }
    }
    Count(state, corpus.jisBytes);
}

// The session's reading of a received line, with the look for UTF-8, into room kept from line
// to line, as the session keeps it; beside it the reading before there was UTF-8: plain ASCII
// as it stands, every other line from JIS into the same room.
void InboundJISInto(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    std::string room;
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string_view read = line.jis;
            if (!ReadsAsItIsFromJIS(line.jis)) {
                ConvertFromJIS(line.jis, room);
                read = room;
            }
            benchmark::DoNotOptimize(read.data());
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.jisBytes);
}

void InboundReadIncoming(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    std::string room;
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string_view read = ReadIncoming(line.jis, room);
            benchmark::DoNotOptimize(read.data());
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.jisBytes);
}

// The same corpus as UTF-8 senders send it (the typed form without CR LF): read as it stands,
// against copying its bytes.
void InboundUTF8Memcpy(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    char buffer[1024];
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::memcpy(buffer, line.received.data(), line.received.size());
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.typedBytes);
}

void InboundUTF8ReadIncoming(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    std::string room;
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string_view read = ReadIncoming(line.received, room);
            benchmark::DoNotOptimize(read.data());
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.typedBytes);
}

// The same by the thirty-two-byte scan, the widest many processors have; on one that has it,
// the same as the reading above.
void InboundUTF8ReadIncomingAVX2(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    std::string room;
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string_view read = ReadIncomingWith(IncomingScan::kAVX2, line.received, room);
            benchmark::DoNotOptimize(read.data());
            benchmark::ClobberMemory();
        }
    }
    Count(state, corpus.typedBytes);
}

void OutboundIconv(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    IconvConverter toJIS("ISO-2022-JP", "UTF-8");
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            auto jis = toJIS.Convert(line.fullwidth);
            benchmark::DoNotOptimize(jis);
        }
    }
    Count(state, corpus.typedBytes);
}

void OutboundConvertToJIS(benchmark::State& state) {
    const Corpus& corpus = TheCorpus();
    for (auto _ : state) {
        for (const Line& line : corpus.lines) {
            std::string jis = ConvertToJIS(line.typed);
            benchmark::DoNotOptimize(jis);
        }
    }
    Count(state, corpus.typedBytes);
}

BENCHMARK(InboundMemcpy);
BENCHMARK(InboundIconv);
BENCHMARK(InboundConvertFromJIS);
BENCHMARK(InboundJISInto);
BENCHMARK(InboundReadIncoming);
BENCHMARK(InboundUTF8Memcpy);
BENCHMARK(InboundUTF8ReadIncoming);
BENCHMARK(InboundUTF8ReadIncomingAVX2);
BENCHMARK(OutboundIconv);
BENCHMARK(OutboundConvertToJIS);

void PrintRatio(const RatioReporter& reporter, const char* label, const char* measured,
                const char* baseline, double goal) {
    if (auto ratio = reporter.Ratio(measured, baseline))
        std::printf("  %-40s %7.3f  (goal <= %g)%s\n", label, *ratio, goal,
                    *ratio <= goal ? "" : "  MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // The machines this runs on are busy: by default each benchmark runs five times, in an
    // order shuffled between them, and the ratios use the medians. Flags given on the command
    // line come later and win.
    std::vector<char*> args = {argv[0]};
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (!MatchesIconv(TheCorpus()))
        return 1;
    const char* const kScanNames[] = {"bytes", "SSSE3", "AVX2", "AVX-512"};
    std::printf("received lines are read by the %s scan\n", kScanNames[int(WidestIncomingScan())]);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nratios, same corpus, same run:\n");
    PrintRatio(reporter, "inbound ConvertFromJIS / iconv direct", "InboundConvertFromJIS",
               "InboundIconv", 0.35);
    PrintRatio(reporter, "inbound ConvertFromJIS / memcpy", "InboundConvertFromJIS",
               "InboundMemcpy", 20);
    PrintRatio(reporter, "inbound with the look for UTF-8 / JIS alone", "InboundReadIncoming",
               "InboundJISInto", 1.2);
    PrintRatio(reporter, "inbound UTF-8 line / memcpy", "InboundUTF8ReadIncoming",
               "InboundUTF8Memcpy", 3);
    PrintRatio(reporter, "  the same, thirty-two bytes at a time", "InboundUTF8ReadIncomingAVX2",
               "InboundUTF8Memcpy", 3);
    PrintRatio(reporter, "outbound ConvertToJIS / iconv direct", "OutboundConvertToJIS",
               "OutboundIconv", 0.2);
    if (auto ratio = reporter.Ratio("InboundIconv", "InboundMemcpy"))
        std::printf("  %-40s %7.3f  (for reference)\n", "inbound iconv direct / memcpy", *ratio);
    return 0;
}
