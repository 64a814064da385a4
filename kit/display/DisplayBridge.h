// The display server's object on the GUI thread: a posted wake-up makes it run the commands
// the windows have queued.
#pragma once

#include <QEvent>
#include <QObject>

class DisplayServer;

class DisplayBridge final : public QObject {
public:
    static const QEvent::Type kWake;

    explicit DisplayBridge(DisplayServer* server) : server_(server) {}
    bool event(QEvent* event) override;

private:
    DisplayServer* server_;
};
