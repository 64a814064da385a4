/*
 * Records where each stretch of one kind begins, then rebuilds the pane's style runs from that
 * record and a palette. Every insertion must be reported through Appended in order, because
 * Recolor takes the total minus the pane's length as the bytes cut from the front.
 */
#include "ui/KOutputKinds.h"

#include <algorithm>

#include <interface/Font.h>
#include <interface/TextView.h>

#include "config/KSettings.h"

rgb_color KOutputKinds::ColorOf(Kind kind, const KSettings& settings) {
    switch (kind) {
    case Kind::kTime:
        return settings.timeColor;
    case Kind::kText:
        return settings.textColor;
    case Kind::kError:
        return settings.errorColor;
    case Kind::kHighlight:
        return settings.highlightColor;
    case Kind::kSystem:
        break;
    }
    return settings.systemColor;
}

void KOutputKinds::Appended(int32 length, Kind kind) {
    if (length <= 0)
        return;
    // Neighbouring appends of one kind share a run, so a new entry marks a change of kind.
    if (runs_.empty() || runs_.back().kind != kind)
        runs_.push_back({appended_, kind});
    appended_ += length;
}

void KOutputKinds::Recolor(BTextView* output, const KSettings& settings) const {
    const int32 length = output->TextLength();
    // The pane keeps the last `length` bytes appended.
    const int64 dropped = appended_ - length;
    auto first = std::upper_bound(runs_.begin(), runs_.end(), dropped,
                                  [](int64 at, const Run& run) { return at < run.start; });
    // Step back to the run that covers the first kept byte. With runs at 0 and 6, 30 bytes
    // appended and 20 kept, dropped is 10 and the run at 6 is used, its offset raised from -4 to
    // 0.
    if (first != runs_.begin())
        --first;
    const auto count = int32(runs_.end() - first);
    if (length == 0 || count == 0)
        return;
    BFont font;
    // The first byte's font is given to the whole pane.
    output->GetFontAndColor(0, &font);
    text_run_array* runs = BTextView::AllocRunArray(count);
    int32 i = 0;
    for (auto run = first; run != runs_.end(); ++run, ++i) {
        runs->runs[i].offset = int32(std::max<int64>(run->start - dropped, 0));
        runs->runs[i].font = font;
        runs->runs[i].color = ColorOf(run->kind, settings);
    }
    output->SetRunArray(0, length, runs);
    BTextView::FreeRunArray(runs);
}
