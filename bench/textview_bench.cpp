// A read-only, word-wrapped output pane receiving one million 80-byte styled lines, as a
// long-running channel window does. Printed at the end, each against a baseline of the same
// run:
//   - time per append over the last 100 000 lines / over the first 100 000 (goal <= 1.5);
//   - heap bytes per stored line beyond the line's own bytes (goal <= 64);
//   - time to draw a frame with a million lines / with a hundred (goal <= 2);
// and, for information, how long a width change takes to wrap the million lines again.
// With a scrollback limit of 100 000 lines, a log that follows its end:
//   - time per append once past the limit, where the oldest lines go / before it (goal <= 1.5).
#include <benchmark/benchmark.h>

#include <malloc.h>
#ifdef ORVELLAN_JEMALLOC
#include <jemalloc/jemalloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <app/Application.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kWindowLines = 100000;
constexpr int kLineBytes = 80;
constexpr int kFrames = 30;
constexpr int kBatch = 1000;

const rgb_color kColors[] = {{0, 0, 0, 255}, {160, 0, 0, 255}, {0, 0, 160, 255}};

struct Figures {
    double appendRatio = 0;
    double bytesPerLine = 0;
    double drawRatio = 0;
    double firstNs = 0;
    double lastNs = 0;
    double drawMillionUs = 0;
    double drawHundredUs = 0;
    double relayoutMs = 0;
    // Scrollback limit.
    double limitedRatio = 0;
    double limitedBeforeNs = 0;
    double limitedPastNs = 0;
} gFigures;

// "[0000042] 日本語のログ: " and ASCII up to 79 bytes, then the newline.
std::string MakeLine(int n) {
    char head[32];
    std::snprintf(head, sizeof head, "[%07d] ", n % 10000000);
    std::string line = head;
    line += "日本語のログ: ";
    const char* filler = "the quick brown fox jumps over the lazy dog ";
    while (int(line.size()) < kLineBytes - 1)
        line.push_back(filler[line.size() % std::strlen(filler)]);
    line.push_back('\n');
    return line;
}

// Bytes the program holds in allocations. glibc's mallinfo2 cannot see jemalloc's heap, which
// keeps its own count; that count is refreshed only when the epoch is advanced.
size_t HeapInUse() {
#ifdef ORVELLAN_JEMALLOC
    uint64_t epoch = 1;
    size_t epochSize = sizeof epoch;
    mallctl("epoch", &epoch, &epochSize, &epoch, epochSize);
    size_t allocated = 0;
    size_t allocatedSize = sizeof allocated;
    if (mallctl("stats.allocated", &allocated, &allocatedSize, nullptr, 0) == 0)
        return allocated;
    return 0;
#else
    return mallinfo2().uordblks;
#endif
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pane {
    BWindow* window;
    BTextView* view;
};

Pane MakePane() {
    auto* window = new BWindow(BRect(50, 50, 549, 349), "bench", B_TITLED_WINDOW, 0);
    auto* view = new BTextView(window->Bounds(), "Output", window->Bounds().InsetByCopy(1, 1),
                               B_FOLLOW_ALL, B_WILL_DRAW);
    view->SetStylable(true);
    view->MakeEditable(false);
    view->SetWordWrap(true);
    window->AddChild(view);
    return {window, view};
}

void Append(BTextView* view, const std::string& line, int n) {
    text_run_array runs;
    runs.count = 1;
    runs.runs[0].font = *be_plain_font;
    runs.runs[0].color = kColors[n % 3];
    view->Insert(view->TextLength(), line.data(), int32(line.size()), &runs);
    view->ScrollToOffset(view->TextLength());
}

double DrawMicroseconds(BWindow* window, BTextView* view) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; i++) {
        view->Invalidate();
        window->UpdateIfNeeded();
    }
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / kFrames;
}

void Show(BWindow* window) {
    // The loop starts with Show and takes the constructor's lock; this one stays ours.
    window->Lock();
    window->Show();
}

void BM_MillionLines(benchmark::State& state) {
    for (auto _ : state) {
        Pane small = MakePane();
        for (int i = 0; i < 100; i++)
            Append(small.view, MakeLine(i), i);
        Show(small.window);
        gFigures.drawHundredUs = DrawMicroseconds(small.window, small.view);
        small.window->Quit();

        Pane pane = MakePane();
        std::string line = MakeLine(0);
        size_t before = HeapInUse();
        // Batches of a thousand appends, compared by their medians: a shared machine's
        // hiccups fall on a few batches only.
        std::vector<double> first;
        std::vector<double> last;
        auto batchStart = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; i++) {
            line.replace(1, 7, std::to_string(10000000 + i).substr(1));
            Append(pane.view, line, i);
            if ((i + 1) % kBatch == 0) {
                auto now = std::chrono::steady_clock::now();
                double ns = std::chrono::duration<double, std::nano>(now - batchStart).count();
                if (i < kWindowLines)
                    first.push_back(ns / kBatch);
                else if (i >= kLines - kWindowLines)
                    last.push_back(ns / kBatch);
                batchStart = now;
            }
        }
        size_t after = HeapInUse();
        gFigures.firstNs = Median(first);
        gFigures.lastNs = Median(last);
        gFigures.appendRatio = gFigures.lastNs / gFigures.firstNs;
        gFigures.bytesPerLine =
            (double(after) - double(before) - double(kLines) * kLineBytes) / kLines;

        auto relayout = std::chrono::steady_clock::now();
        BRect rect = pane.view->TextRect();
        rect.right -= 50;
        pane.view->SetTextRect(rect);
        gFigures.relayoutMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - relayout)
                .count();

        Show(pane.window);
        gFigures.drawMillionUs = DrawMicroseconds(pane.window, pane.view);
        gFigures.drawRatio = gFigures.drawMillionUs / gFigures.drawHundredUs;
        pane.window->Quit();
        state.counters["append_ratio"] = gFigures.appendRatio;
        state.counters["bytes_per_line"] = gFigures.bytesPerLine;
        state.counters["draw_ratio"] = gFigures.drawRatio;
    }
}

// Scrollback limit: the same lines into a log that follows its end and keeps its newest
// 100 000, as a chat window does; batches of a thousand appends before the limit is reached
// and once the oldest lines go, compared by their medians.
void BM_LimitedScrollback(benchmark::State& state) {
    constexpr int kLimit = 100000;
    for (auto _ : state) {
        Pane pane = MakePane();
        pane.view->SetFollowsEnd(true);
        std::string line = MakeLine(0);
        std::vector<double> before;
        std::vector<double> past;
        auto batchStart = std::chrono::steady_clock::now();
        for (int i = 0; i < 4 * kLimit; i++) {
            line.replace(1, 7, std::to_string(10000000 + i).substr(1));
            Append(pane.view, line, i);
            pane.view->KeepNewestLines(kLimit);
            if ((i + 1) % kBatch == 0) {
                auto now = std::chrono::steady_clock::now();
                double ns = std::chrono::duration<double, std::nano>(now - batchStart).count();
                if (i < kLimit)
                    before.push_back(ns / kBatch);
                else if (i >= 2 * kLimit)
                    past.push_back(ns / kBatch);
                batchStart = now;
            }
        }
        gFigures.limitedBeforeNs = Median(before);
        gFigures.limitedPastNs = Median(past);
        gFigures.limitedRatio = gFigures.limitedPastNs / gFigures.limitedBeforeNs;
        state.counters["limited_ratio"] = gFigures.limitedRatio;
        state.counters["lines_kept"] = pane.view->CountParagraphs() - 1;
        pane.window->Quit();
    }
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    auto* app = new BApplication("application/x-vnd.brannoch-orvellan-bench");
    DisplayServer::Instance().OpenDisplay();

    benchmark::RegisterBenchmark("TextView/MillionLines", BM_MillionLines)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("TextView/LimitedScrollback", BM_LimitedScrollback)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nappend, last 100 000 / first 100 000 lines (goal <= 1.5): %.2f"
                "  (%.0f ns / %.0f ns)\n",
                gFigures.appendRatio, gFigures.lastNs, gFigures.firstNs);
    std::printf("heap bytes per line beyond its 80 bytes (goal <= 64): %.1f\n",
                gFigures.bytesPerLine);
    std::printf("draw a frame, 1 000 000 lines / 100 lines (goal <= 2): %.2f"
                "  (%.0f us / %.0f us)\n",
                gFigures.drawRatio, gFigures.drawMillionUs, gFigures.drawHundredUs);
    std::printf("wrapping a million lines again for a narrower pane: %.0f ms\n",
                gFigures.relayoutMs);
    std::printf("append with a limit of 100 000 lines, past it / before it (goal <= 1.5): %.2f"
                "  (%.0f ns / %.0f ns)\n",
                gFigures.limitedRatio, gFigures.limitedPastNs, gFigures.limitedBeforeNs);
    delete app;
    return 0;
}
