// Steps through UTF-8 a character at a time. A byte that does not start a valid sequence is
// one character of its own (U+FFFD), so that every offset stays reachable.
#pragma once

#include <support/SupportDefs.h>

class Utf8Walk {
public:
    Utf8Walk(const char* text, int32 length) : text_(text), length_(length) { Decode(); }

    bool Done() const { return at_ >= length_; }
    int32 Offset() const { return at_; }
    int32 Size() const { return size_; }
    char32_t Code() const { return code_; }
    void Next() {
        at_ += size_;
        Decode();
    }

    // The length of the sequence that starts with this byte, or 1 for a stray byte.
    static int32 SequenceLength(uint8 lead) {
        if (lead < 0x80)
            return 1;
        if ((lead & 0xE0) == 0xC0)
            return 2;
        if ((lead & 0xF0) == 0xE0)
            return 3;
        if ((lead & 0xF8) == 0xF0)
            return 4;
        return 1;
    }
    static bool IsContinuation(uint8 byte) { return (byte & 0xC0) == 0x80; }

private:
    void Decode() {
        if (at_ >= length_) {
            size_ = 0;
            code_ = 0;
            return;
        }
        uint8 lead = uint8(text_[at_]);
        int32 n = SequenceLength(lead);
        if (n == 1 || at_ + n > length_) {
            size_ = 1;
            code_ = lead < 0x80 ? lead : 0xFFFD;
            return;
        }
        char32_t code = lead & (0x7F >> n);
        for (int32 i = 1; i < n; i++) {
            uint8 b = uint8(text_[at_ + i]);
            if (!IsContinuation(b)) {
                size_ = 1;
                code_ = 0xFFFD;
                return;
            }
            code = (code << 6) | (b & 0x3F);
        }
        size_ = n;
        code_ = code;
    }

    const char* text_;
    int32 length_;
    int32 at_ = 0;
    int32 size_ = 0;
    char32_t code_ = 0;
};
