#include "DesktopNotifier.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The service's own choice of how long a notification stays.
constexpr int kDefaultTimeout = -1;

} // namespace

bool DesktopNotifier::SessionBusKnown() {
    // Without an address the bus library would fall back to launching a bus of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return false;
    struct stat info;
    const std::string socket = std::string(runtime) + "/bus";
    return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void DesktopNotifier::Notify(const std::string& summary, const std::string& body) {
    if (!SessionBusKnown())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    call << QGuiApplication::applicationDisplayName() << uint(0) << QString()
         << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList()
         << QVariantMap() << kDefaultTimeout;
    // The answer (the notification's number, or the error of a bus where no service runs) is
    // of no use: sent without waiting for it.
    bus.send(call);
}
