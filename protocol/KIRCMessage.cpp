#include "protocol/KIRCMessage.h"

#include <stdexcept>

namespace {

// Only the space separates words; tabs and everything else are ordinary characters.
constexpr char kSpace = ' ';

size_t SkipSpaces(std::string_view text, size_t pos) {
    while (pos < text.size() && text[pos] == kSpace)
        ++pos;
    return pos;
}

// The end of the word that starts at pos: the next space, or the end of the text.
size_t WordEnd(std::string_view text, size_t pos) {
    size_t end = text.find(kSpace, pos);
    return end == std::string_view::npos ? text.size() : end;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

KIRCMessage::KIRCMessage(KIRCConnection* connection, std::string_view line)
    : connection(connection) {
    Parse(line);
}

void KIRCMessage::Parse(std::string_view line) {
    if (line.empty())
        return;

    size_t pos = 0;
    if (line[0] == ':') {
        size_t end = WordEnd(line, 1);
        prefix.assign(line.substr(1, end - 1));
        if (end == line.size())
            return;
        pos = end;
    }

    pos = SkipSpaces(line, pos);
    size_t commandEnd = WordEnd(line, pos);
    command.assign(line.substr(pos, commandEnd - pos));

    std::string_view rest = line.substr(SkipSpaces(line, commandEnd));
    paramText.assign(rest);
    SplitParams(rest);
}

void KIRCMessage::SplitParams(std::string_view text) {
    size_t pos = 0;
    for (std::string& param : params) {
        pos = SkipSpaces(text, pos);
        if (pos == text.size())
            return;
        if (text[pos] == ':') {
            param.assign(text.substr(pos + 1));
            return;
        }
        size_t end = WordEnd(text, pos);
        param.assign(text.substr(pos, end - pos));
        pos = end;
    }
}

void KIRCMessage::Dispatch() {
    if (command.empty())
        return;
    try {
        if (IsAsciiLetter(command[0]))
            HandleCommand();
        else
            HandleNumeric();
    } catch (const std::out_of_range&) {
        // What the handler finished before the failure stands; the rest of the line is dropped.
    }
}

std::string KIRCMessage::SenderNick() const {
    return prefix.substr(0, prefix.find('!'));
}
