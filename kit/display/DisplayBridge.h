// The display server's object on the GUI thread: woken from any thread, it runs the commands
// the windows have queued.
//
// The wake-up is a byte on an event file descriptor, not a posted Qt event: nothing made on a
// window's thread is handed to Qt, and everything handed over goes through the server's own
// mutex.
#pragma once

#include <QObject>
#include <QSocketNotifier>

class DisplayServer;

class DisplayBridge final : public QObject {
public:
    explicit DisplayBridge(DisplayServer* server);
    ~DisplayBridge() override;

    // Any thread: makes the GUI thread drain the server's commands soon.
    void Wake();
    // GUI thread: the wake-up has been seen.
    void Woken();

private:
    DisplayServer* server_;
    int eventFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};
