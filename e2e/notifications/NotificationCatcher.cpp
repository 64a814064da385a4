// Stands in for the desktop's notification service on the session bus the tests start: it
// owns org.freedesktop.Notifications, answers Notify as the freedesktop specification asks
// (with a fresh notification number), and prints each notification it gets as one line of
// JSON on standard output: {"app": ..., "summary": ..., "body": ...}. "ready" comes first,
// once the name is owned. It runs until it is stopped.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

class Catcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != kInterface)
            return false;
        const QList<QVariant> arguments = message.arguments();
        if (message.member() == "Notify" && arguments.size() == 8) {
            QJsonObject line{{"app", arguments[0].toString()},
                             {"summary", arguments[3].toString()},
                             {"body", arguments[4].toString()}};
            std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            bus.send(message.createReply(QVariant::fromValue(uint(++count_))));
            return true;
        }
        if (message.member() == "GetCapabilities") {
            bus.send(message.createReply(QStringList{"body"}));
            return true;
        }
        if (message.member() == "GetServerInformation") {
            bus.send(message.createReply(QList<QVariant>{"catcher", "orvellan tests", "1", "1.2"}));
            return true;
        }
        return false;
    }

private:
    uint count_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Catcher catcher;
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, &catcher) ||
        !bus.registerService(kService)) {
        std::fprintf(stderr, "notification catcher: no session bus or the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
