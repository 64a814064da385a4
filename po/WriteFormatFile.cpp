// Writes the Japanese default templates as a format file (share/orvellan/formats-ja.txt), one
// line for each template of the format table: its Japanese text, or the built-in one where
// that reads the same in Japanese. Usage: orvellan_write_formats OUTPUT
#include <cstdio>
#include <cstring>
#include <string>

#include "config/FormatTable.h"
#include "config/FormatTableJa.h"

namespace {

constexpr const char* kHeader =
    "# Orvellan の日本語の既定テンプレートです。\n"
    "# Orvellan.conf に「FormatFile formats-ja.txt」と書き、このファイルを設定フォルダー\n"
    "# (~/.config/Brannoch/) にコピーすると、ここで変えたテンプレートが使われます。\n"
    "# 日本語のロケールでは、設定ファイルにないテンプレートは最初からこの文面です。\n";

const char* JapaneseText(const FormatDefault& format) {
    for (const FormatTranslation& translation : kJapaneseFormats)
        if (translation.id == format.id)
            return translation.text;
    return format.text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs(kHeader, file);
    for (const FormatDefault& format : kFormatDefaults) {
        const char* text = JapaneseText(format);
        // The file's syntax has no way to write these.
        if (std::strpbrk(text, "#\n") != nullptr) {
            std::fprintf(stderr, "%s: the template %s cannot be written\n", argv[0], format.key);
            return 1;
        }
        std::fprintf(file, "%-20s %s\n", format.key, text);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
