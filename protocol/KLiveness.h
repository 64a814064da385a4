// Whether the server still answers: after a quiet spell a PING, and when nothing at all comes
// back in time, the link is taken as lost. Every line from the server counts as a sign of life,
// so a busy link never pings; hearing a line costs a store, and the one timer the session asks
// for comes once a quiet spell at most.
//
// Threads: the session's.
#pragma once

#include <string_view>

#include <support/SupportDefs.h>

class KSettings;

class KLiveness {
public:
    static constexpr bigtime_t kDefaultQuiet = 120000000;
    static constexpr bigtime_t kDefaultWait = 60000000;
    // The token of the program's own PING, which the server's PONG repeats.
    static constexpr std::string_view kToken = "orvellan-alive";

    enum class Due { kNothing, kPing, kLost };

    // Watches a new link with the times of the settings (PingAfter, PingWait; seconds).
    void Start(const KSettings& settings, bigtime_t now);
    void Stop() { watching_ = false; }
    void Heard(bigtime_t now) {
        lastHeard_ = now;
        heard_ = true;
    }
    // What is due at now; a PING counts as sent when this says so.
    Due Check(bigtime_t now);
    // When Check has something to do next; 0 when nothing is watched.
    bigtime_t Deadline() const;
    // The whole time without a word from the server after which the link is lost.
    bigtime_t Silence() const { return quiet_ + wait_; }

private:
    bool watching_ = false;
    bool pinged_ = false;
    // A line has come since the PING.
    bool heard_ = false;
    bigtime_t quiet_ = kDefaultQuiet;
    bigtime_t wait_ = kDefaultWait;
    bigtime_t lastHeard_ = 0;
    bigtime_t pingedAt_ = 0;
};
