/*
 * Registers a bare IRC client over a loopback link and lets a test send lines and wait for
 * answers. Register returns the client only after numeric 376, the end of the MOTD.
 */
#include "tests/support/RawClient.h"

std::unique_ptr<RawClient> RawClient::Register(uint16_t port, const std::string& nick) {
    auto peer = LoopbackPeer::ConnectTo(port);
    if (peer == nullptr)
        return nullptr;
    std::unique_ptr<RawClient> client(new RawClient(std::move(peer)));
    client->Send("NICK " + nick);
    client->Send("USER " + nick + " * * :Raw " + nick);
    if (!client->WaitFor(" 376 " + nick + " ", 5s))
        return nullptr;
    return client;
}

RawClient::~RawClient() {
    if (!quit_)
        Quit();
}

bool RawClient::Send(const std::string& line) {
    return peer_->Send(line + "\r\n");
}

std::optional<std::string> RawClient::WaitFor(const std::string& part,
                                              std::chrono::milliseconds timeout) {
    return peer_->WaitForLine(
        [&](const std::string& line) {
            // Pings are answered only while a wait is running: "PING abc" gives "PONG abc".
            if (line.starts_with("PING "))
                Send("PONG " + line.substr(5));
            return line.find(part) != std::string::npos;
        },
        timeout);
}

bool RawClient::Quit() {
    // Set here so that the destructor does not send a second QUIT.
    quit_ = true;
    Send("QUIT :done");
    return peer_->WaitForClose(5s);
}
