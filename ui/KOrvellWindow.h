// A chat window: one conversation target (a channel, or the user's own nickname for the
// private window), the connection it belongs to, and the display lines it is sent.
#pragma once

#include <functional>
#include <string>

#include <app/Looper.h>
#include <interface/Rect.h>

class KIRCConnection;

class KOrvellWindow : public BLooper {
public:
    // Sees every display line a window handles, on that window's thread.
    using PrintObserver = std::function<void(KOrvellWindow* window, const std::string& code,
                                             const std::string& text)>;

    KOrvellWindow(BRect frame, const char* title);
    ~KOrvellWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    void SetTarget(const std::string& name);
    const std::string& Target() const { return target; }
    void SetConnection(KIRCConnection* c);

    // Starts the window's loop.
    void Show();
    BRect Frame() const { return frame_; }
    const std::string& Title() const { return title_; }
    void SetTitle(const char* title);

    // Gives this window, not yet shown, the font of the other window's chat view.
    void TakeFontFrom(KOrvellWindow* other);
    // Minimizes a window that may have quit.
    static void MinimizeWindow(KOrvellWindow* window);

    // For tests: a null observer removes it.
    static void SetPrintObserver(PrintObserver observer);

    KIRCConnection* connection = nullptr; // not owned
    std::string target;

private:
    void PrintMessage(BMessage* message);

    BRect frame_;
    std::string title_;
};
