// A chat window: one conversation target (a channel, or the user's own nickname for the
// private window), the connection it belongs to, and the display lines it is sent.
#pragma once

#include <functional>
#include <string>

#include <interface/Window.h>

class KIRCConnection;

// The chat view of every chat window: output pane, scroll bar and input line.
inline constexpr const char* kChatViewName = "Orvell View";

class KOrvellWindow : public BWindow {
public:
    // Sees every display line a window handles, on that window's thread.
    using PrintObserver = std::function<void(KOrvellWindow* window, const std::string& code,
                                             const std::string& text)>;

    KOrvellWindow(BRect frame, const char* title);
    ~KOrvellWindow() override;

    void MessageReceived(BMessage* message) override;
    // Leaves the channel, or for the private window disconnects, then tells the connection
    // that the window has gone. Never refuses.
    bool QuitRequested() override;

    void SetTarget(const std::string& name);
    const std::string& Target() const { return target; }
    void SetConnection(KIRCConnection* c);
    // Marks the chat view's font in the Font and Size menus.
    void UpdateFontMenu() {}

    // For tests: a null observer removes it.
    static void SetPrintObserver(PrintObserver observer);

    KIRCConnection* connection = nullptr; // not owned
    std::string target;

private:
    void PrintMessage(BMessage* message);
};
