// What the user sends: typed lines (raw commands and messages with their echo) and the
// commands of the startup file.
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <kernel/OS.h>
#include <storage/File.h>

#include "config/KPreference.h"
#include "connection/KIRCConnection.h"
#include "connection/KSocket.h"
#include "encoding/JISConversion.h"
#include "protocol/KIRCMessage.h"
#include "protocol/Placeholders.h"

namespace {

constexpr const char* kEchoKey = "PRIVMSG.self";

// The whole file, up to its first zero byte; empty when it cannot be read: not a regular
// file, no size, too large to hold, or a read that fails.
std::string ReadWholeFile(const std::string& path) {
    BFile file(path.c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return {};
    off_t size = file.Seek(0, SEEK_END);
    if (size <= 0 || file.Seek(0, SEEK_SET) != 0)
        return {};
    std::string content;
    try {
        content.resize(size_t(size));
    } catch (const std::exception&) {
        return {};
    }
    size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = file.Read(content.data() + filled, content.size() - filled);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        filled += size_t(got);
    }
    content.resize(std::strlen(content.c_str()));
    return content;
}

// The commands of a startup file: blank lines and leading white space skipped, "#" lines
// left out, each line kept up to its LF with its trailing white space.
std::vector<std::string> StartupCommands(const std::string& content) {
    std::vector<std::string> commands;
    size_t position = 0;
    for (;;) {
        size_t start = content.find_first_not_of(" \t\r\n", position);
        if (start == std::string::npos)
            break;
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        if (content[start] != '#')
            commands.push_back(content.substr(start, end - start));
        position = end;
    }
    return commands;
}

// The typed text in the window of target, through the echo template.
void Echo(KIRCConnection& connection, const std::string& text, const std::string& target) {
    std::string echo;
    try {
        echo = KPreference::Instance()->Format(kEchoKey);
    } catch (const std::out_of_range&) {
        // A table without the echo template shows nothing, as the handlers do.
        return;
    }
    echo += '\n';
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kNick, connection.nickname, false);
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kMessage, text, false);
    connection.Print("PRIVMSG", echo, target, false);
}

} // namespace

void KIRCConnection::SendText(const std::string& text, const std::string& target) {
    if (!connected || text.empty())
        return;
    if (text[0] == '/') {
        SendLine(text.substr(1));
        return;
    }

    // Sent on the socket itself, one send per piece, so that only what went out is echoed.
    auto sendWhole = [this](const std::string& line) {
        std::string wire = ConvertToJIS(KWireLimit::ProtocolLine(line) + "\r\n");
        std::lock_guard lock(sendLock_);
        return connected && socket != nullptr && socket->Send(wire) > 0;
    };
    // Each pasted line is a message of its own, and a long one goes out in pieces that the
    // server can still relay whole.
    const std::string head = "PRIVMSG " + target + " :";
    const size_t budget = wireLimit.RelayedTextBudget(head, nickname);
    for (std::string_view line : KWireLimit::TextLines(text)) {
        for (const std::string& piece : KWireLimit::Split(line, budget)) {
            if (!sendWhole(head + piece))
                return;
            Echo(*this, piece, target);
        }
    }
}

void KIRCConnection::SendStartup() {
    if (!connected)
        return;
    std::string path;
    {
        KPreference::ReadGuard guard;
        path = KPreference::Instance()->startupFile;
    }
    for (std::string& command : StartupCommands(ReadWholeFile(path))) {
        KIRCMessage::ReplacePlaceholder(command, placeholder::kNick, nickname, false);
        // The CR a line ends with goes out as the file has it, before the CR LF.
        if (command.ends_with('\r')) {
            command.pop_back();
            SendTerminatedLine(command, "\r\r\n");
        } else {
            SendLine(command);
        }
        // Servers throttle a burst of commands; the pause keeps the startup lines under it.
        snooze(kStartupPause);
    }
}
