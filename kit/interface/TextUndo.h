// The one step a text view can undo: at offset, the bytes removed (with their styles) were
// replaced by insertedLength bytes. Undoing swaps the two, so that a second undo redoes.
#pragma once

#include <string>
#include <vector>

#include "TextStore.h"

enum class TextEditKind : int { None, Typing, Cut, Paste, Clear, Delete };

struct TextUndo {
    using Kind = TextEditKind;

    Kind kind = Kind::None;
    int32 offset = 0;
    std::string removed;
    std::vector<TextStore::Run> removedRuns; // offsets relative to offset
    int32 insertedLength = 0;
};
