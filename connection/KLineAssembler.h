// Cuts the byte stream from the server into lines. CR and LF each end a line, so CR LF, LF CR
// and lone terminators all work; the empty lines between terminators are dropped. A line is
// carried over from one receive to the next. A line longer than the buffer is cut at its
// capacity and the rest of it, up to the next terminator, is thrown away.
#pragma once

#include <cstddef>
#include <string_view>

#include <support/SupportDefs.h>

class KLineAssembler {
public:
    static constexpr int32 kLineCapacity = 1023;

    // Calls emit(std::string_view) for each line that the bytes complete, in order. A line
    // ends at its first zero byte, as the message field that carries it will; a line that is
    // empty up to that byte is not emitted.
    template <typename Emit> void Feed(const char* bytes, size_t count, Emit&& emit) {
        for (size_t i = 0; i < count; i++) {
            char byte = bytes[i];
            if (byte == '\r' || byte == '\n') {
                if (length_ > 0 && line_[0] != '\0')
                    emit(std::string_view(line_, Terminated()));
                length_ = 0;
            } else if (length_ < kLineCapacity) {
                line_[length_++] = byte;
            }
        }
    }

    // Bytes of the line not yet ended.
    int32 Pending() const { return length_; }

private:
    // The length up to the first zero byte.
    size_t Terminated() {
        line_[length_] = '\0';
        return std::string_view(line_).size();
    }

    char line_[kLineCapacity + 1];
    int32 length_ = 0;
};
