/*
 * A thread started by the constructor polls for an alert and sends it Escape, until the destructor
 * sets the stop flag and joins it.
 */
#include "tests/support/AlertDismisser.h"

#include <app/Messenger.h>
#include <interface/Alert.h>
#include <kernel/OS.h>

#include "tests/support/Alerts.h"

AlertDismisser::AlertDismisser() : thread_([this] { Dismiss(); }) {}

AlertDismisser::~AlertDismisser() {
    stop_ = true;
    thread_.join();
}

void AlertDismisser::Dismiss() {
    while (!stop_) {
        BMessenger alert(FindAlert());
        if (!alert.IsValid()) {
            snooze(5000);
            continue;
        }
        BMessage escape = EscapeKey();
        alert.SendMessage(&escape);
        // Waits about a second at most, so that an alert still closing is not found again and
        // counted twice.
        for (int i = 0; i < 1000 && alert.IsValid(); i++)
            snooze(1000);
        dismissed_++;
    }
}
