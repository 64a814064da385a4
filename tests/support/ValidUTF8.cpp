#include "tests/support/ValidUTF8.h"

#include <QUtf8StringView>

bool IsValidUTF8(std::string_view text) {
    // Qt's decoder, not the kit's: the program's own code is what is being checked.
    return QUtf8StringView(text.data(), qsizetype(text.size())).isValidUtf8();
}
