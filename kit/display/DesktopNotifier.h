// Desktop notifications through the freedesktop notification service on the session bus. On the
// GUI thread only.
#pragma once

#include <string>

class DesktopNotifier {
public:
    // Sends one notification without waiting for the service's answer. Nothing is sent, and
    // nothing is reported, when the process has no session bus to reach: a desktop without a
    // notification service loses only the notification.
    static void Notify(const std::string& summary, const std::string& body);

private:
    // Whether a session bus can be reached without starting one.
    static bool SessionBusKnown();
};
