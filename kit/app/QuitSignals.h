// The signals that ask a program to end, turned into a request to quit: SIGTERM (a desktop
// session that logs out), SIGHUP (the terminal went away) and SIGINT (Ctrl+C) post
// B_QUIT_REQUESTED to the application, which then ends as its Quit command ends it.
//
// The handler only writes the signal's number into a pipe; a thread of its own reads the pipe
// and posts. Private to the application kit.
#pragma once

#include <csignal>
#include <thread>

#include <app/Messenger.h>

class QuitSignals {
public:
    // Installs the handlers and starts the thread that posts to the application.
    explicit QuitSignals(const BMessenger& application);
    // Puts the handlers that were there before back, then stops the thread.
    ~QuitSignals();

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void Watch();

    BMessenger application_;
    std::thread watcher_;
    struct sigaction previous_[3];
};
