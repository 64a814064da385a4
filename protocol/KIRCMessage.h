// One line from the server, split into prefix, command and parameters when it is built, then
// dispatched once to the command or the numeric reply handlers. The message keeps its own copy
// of the line, and every field is a view into that copy. A line of the usual size is kept in the
// message itself, which lives on the stack: parsing it allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "config/TemplateId.h"

class KIRCSession;

class KIRCMessage {
public:
    static constexpr int kMaxParams = 15;

    // Parses the line; never fails. A line that cannot be split leaves the fields empty. A line
    // that starts with "@" has its message tags set aside first (kept in `tags`, undecoded).
    KIRCMessage(KIRCSession* session, std::string_view line);
    virtual ~KIRCMessage() = default;
    KIRCMessage(const KIRCMessage&) = delete;
    KIRCMessage& operator=(const KIRCMessage&) = delete;

    // Routes a command that begins with a letter to HandleCommand and anything else to
    // HandleNumeric; an empty command is dropped.
    void Dispatch();

    // The line without its tag block: what follows the first run of spaces after a leading "@",
    // nothing when there is no space; any other line as it is.
    static std::string_view WithoutTags(std::string_view line);

    // The prefix up to its first "!": the sender's nickname, or the server name.
    std::string SenderNick() const;
    // The same as a view into the message, looked for once however often it is asked.
    std::string_view Sender() const {
        if (!senderFound_) {
            sender_ = prefix.substr(0, prefix.find('!'));
            senderFound_ = true;
        }
        return sender_;
    }

    // The handler tables. Virtual only so that tests can stand in for them.
    virtual void HandleCommand();
    virtual void HandleNumeric();
    // Answers and shows one client-to-client message; body is its text between the delimiters.
    void HandleCtcp(const std::string& sender, const std::string& body);

    // The template with "\n" appended and every "%UNICK" replaced by the nickname in use.
    std::string ExpandTemplate(TemplateId id) const;
    // Replaces the first occurrence of placeholder in text by value; with every, each
    // occurrence from left to right, resuming behind the inserted value.
    static void ReplacePlaceholder(std::string& text, std::string_view placeholder,
                                   std::string_view value, bool every);

    // The message's copy of the line, which every field views; it stays as it is while the
    // message lives.
    std::string_view Line() const { return line_; }

    // The views below stay valid as long as the message: it is neither copied nor moved.
    KIRCSession* session;  // not owned
    std::string_view tags; // without the "@"
    std::string_view prefix;
    std::string_view command;
    std::string_view paramText;
    // Parameters the line does not have are empty, so any index may be read unchecked.
    std::array<std::string_view, kMaxParams> params;

private:
    void Parse(std::string_view line);

    std::string_view line_;
    mutable std::string_view sender_;
    mutable bool senderFound_ = false;

    // The copy of the line that the fields view, followed by zero bytes for the word scan: in
    // the message up to the longest line the protocol allows, on the heap beyond.
    static constexpr size_t kInlineLine = 512;
    static constexpr size_t kLinePadding = 64;
    char inlineLine_[kInlineLine + kLinePadding];
    std::unique_ptr<char[]> heapLine_;
};
