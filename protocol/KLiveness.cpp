/*
 * Decides from the session's clock when to send a PING and when to give the link up. Start sets
 * the times, Check steps between quiet and waiting, and Deadline reports, without changing
 * anything, when Check is next worth calling.
 */
#include "protocol/KLiveness.h"

#include <charconv>
#include <string>

#include "config/KSettings.h"

namespace {

// A whole number of seconds, or the default when the text is not one.
bigtime_t SecondsOr(const std::string& text, bigtime_t fallback) {
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must fill the whole text: "90" gives 90000000 microseconds, while "90s", "-1" and
    // "86401" give the default.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > 24 * 3600)
        return fallback;
    return bigtime_t(seconds) * 1000000;
}

} // namespace

void KLiveness::Start(const KSettings& settings, bigtime_t now) {
    quiet_ = SecondsOr(settings.pingAfter, kDefaultQuiet);
    wait_ = SecondsOr(settings.pingWait, kDefaultWait);
    // PingAfter 0: no PING, and no timer.
    watching_ = quiet_ > 0;
    pinged_ = false;
    lastHeard_ = now;
    pingedAt_ = 0;
}

KLiveness::Due KLiveness::Check(bigtime_t now) {
    if (!watching_)
        return Due::kNothing;
    // Tested before the deadline, so a line that came late still saves a link not yet reported
    // lost.
    if (pinged_ && heard_)
        pinged_ = false;
    if (pinged_)
        return now >= pingedAt_ + wait_ ? Due::kLost : Due::kNothing;
    if (now < lastHeard_ + quiet_)
        return Due::kNothing;
    pinged_ = true;
    heard_ = false;
    pingedAt_ = now;
    return Due::kPing;
}

bigtime_t KLiveness::Deadline() const {
    if (!watching_)
        return 0;
    if (pinged_ && !heard_)
        return pingedAt_ + wait_;
    return lastHeard_ + quiet_;
}
