// What kind of text each part of an output pane is (time stamp, talk, the system's lines,
// errors, highlights), so that a new palette can colour the lines already shown by their kind
// rather than by the colour they had. On the window's thread only.
#pragma once

#include <deque>

#include <interface/GraphicsDefs.h>
#include <support/SupportDefs.h>

class BTextView;
class KSettings;

class KOutputKinds {
public:
    enum class Kind : uint8 { kTime, kText, kSystem, kError, kHighlight };

    // The colour of a kind in the settings' palette.
    static rgb_color ColorOf(Kind kind, const KSettings& settings);

    // `length` bytes of this kind were appended to the pane.
    void Appended(int32 length, Kind kind);
    // Colours the whole pane anew from the settings' palette. Bytes the pane dropped from its
    // front since (a scrollback limit) are passed over.
    void Recolor(BTextView* output, const KSettings& settings) const;

private:
    struct Run {
        int64 start; // counted from the first byte ever appended
        Kind kind;
    };
    std::deque<Run> runs_;
    int64 appended_ = 0;
};
