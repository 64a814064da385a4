// The urgency hint of the X window system's window manager protocol (the flag in WM_HINTS):
// what a window manager, a task bar or a pager shows as a window that asks for the user. Qt
// asks the window manager for attention only through its own state property, which nothing
// but a window manager reads; this sets the hint itself. Nothing on other platforms. GUI
// thread only.
#pragma once

class QWidget;

class UrgencyHint {
public:
    static void Set(QWidget* window, bool urgent);
};
