// The order of the chat windows across every connection, in which Command+period and
// Command+comma step. The application supplies it, since it knows the connections.
#pragma once

class BWindow;

class KWindowOrder {
public:
    virtual ~KWindowOrder() = default;

    // The window after or before this one, wrapping around at the ends; null when there is
    // none. Called on window threads.
    virtual BWindow* NextWindow(BWindow* window) const = 0;
    virtual BWindow* PreviousWindow(BWindow* window) const = 0;

    // The order in use, null until one is set. Any thread.
    static const KWindowOrder* Current();
    // Set by its owner for as long as it lives; null takes it back.
    static void Set(const KWindowOrder* order);
};
