// A chat window: one conversation target (a channel, or the user's own nickname for the
// private window), with its menu bar, its chat view and its key filter. It turns menu commands
// into protocol lines for its connection, shows display lines, and when it closes it leaves
// its channel or, for the private window, disconnects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <interface/Window.h>

#include "connection/KWindowFactory.h"
#include "protocol/KSessionOutput.h"

class BTextView;
class BView;
class KInputHistory;
class KOrvellFilter;
class KTabCompletion;

// The chat view of every chat window: output pane, scroll bar and input line.
inline constexpr const char* kChatViewName = "Orvell View";
inline constexpr const char* kMenuBarName = "Orvell MenuBar";

class KOrvellWindow : public BWindow {
public:
    // Sees every display line a window handles, on that window's thread, as the window begins
    // to show it (a line that waits behind a paced text is seen when its turn comes).
    using PrintObserver = std::function<void(KOrvellWindow* window, const std::string& code,
                                             const std::string& text)>;

    // Hidden and without a connection; the creator sets the target, registers the window
    // with its connection and shows it.
    KOrvellWindow(BRect frame, const char* title);
    ~KOrvellWindow() override;

    void MessageReceived(BMessage* message) override;
    // Font changes go to the chat view, whatever handler they were aimed at.
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    // Tells the connection that the window has gone: it leaves the channel, or for the private
    // window disconnects. Never refuses.
    bool QuitRequested() override;
    // Brings the menus up to date with the focus, the selection and the connection.
    void MenusBeginning() override;

    void SetTarget(const std::string& name);
    const std::string& Target() const { return target; }
    // Also brings the menus up to date with the connection. Before the window runs.
    void SetConnection(const KChatWindowLink& link);
    const KChatWindowLink& Connection() const { return link_; }
    bool HasConnection() const { return link_.connection.IsValid(); }

    // The menu bar, made once by the constructor.
    BView* MakeMenuBar();
    // Marks the chat view's font in the Font and Size menus.
    void UpdateFontMenu();

    // Appends a display line ('prnt') to the output pane: the time stamp, then the text in
    // the colour of its code, line by line with half a second between lines and half a second
    // after the last, on a timer: the window goes on answering keys and menus meanwhile, and
    // display lines that come meanwhile wait their turn. A sender that waits for a reply gets
    // it when the text is done.
    void PrintMessage(BMessage* message);
    // The same for a display line that came through the window's line ring (the connection's
    // way): shown from the ring's slot, with no message made. Other lines as BLooper has them.
    void LineReceived(const BLine& line) override;

    // Brings a window that may have quit forward: the pointer onto its title tab when the
    // focus follows the mouse, then activated. The window does it on its own thread.
    static void BringForward(BWindow* window);

    // For tests: a null observer removes it.
    static void SetPrintObserver(PrintObserver observer);

    // Member lists, completion and history, for the key filter.
    // Tab in the input line: completes the word before the caret; false when nothing did.
    bool CompleteInput(BTextView* input);
    // Up (`older`) or Down in the input line: the line sent before or after; false at either
    // end.
    bool WalkHistory(BTextView* input, bool older);
    // A line the user sent from this window.
    void RememberSent(std::string line);

    std::string target;
    // Owned. Installed as a common filter, it is held by the window's looper until the
    // destructor takes it back.
    KOrvellFilter* filter = nullptr;

private:
    struct Command;
    static const Command kCommands[];
    // The next line of a paced text is due (no fields).
    static constexpr uint32 kMsgPacedLine = FourCC("pace");
    struct PacedOutput;

    void ForwardToConnection(BMessage* message);
    void Retarget(BMessage* message);
    void CloseQuietly(BMessage* message);

    KChatWindowLink link_;
    void SelectChannel(BMessage* message);
    void ToggleAway(BMessage* message);
    void SendTargetCommand(BMessage* message);
    // A paste of several lines into the input pane is sent, each line a message of its own,
    // after asking when there are more than this many; one line is pasted as usual.
    static constexpr size_t kPasteLinesWithoutAsking = 5;
    bool PasteLines(const std::string& text);
    void ComeForward(BMessage* message);
    void ShowPacedLine(BMessage* message);

    // Find: Command+F.
    static bool IsFindKey(BMessage* message);

    // The text being paced and the lines waiting behind it, made at the first paced text.
    // Shared only so that its type stays in KOrvellWindowOutput.cpp.
    std::shared_ptr<PacedOutput> paced_;

    // Member lists, completion and history.
    void ApplyMembers(BMessage* message);
    void ToggleMembers(BMessage* message);
    void PutMemberIntoInput(BMessage* message);
    std::unique_ptr<KTabCompletion> completion_;
    std::unique_ptr<KInputHistory> history_;

public:
    // Highlights and notifications (KOrvellWindowAttention.cpp).
    // A line that calls for the user came: while the window is not active, a notification
    // (unless the settings turn them off), the urgency hint and the Channel menu's mark.
    void CallAttention(KAttention why, std::string_view text);
    // Activation clears the mark.
    void WindowActivated(bool active) override;

    // Placement: the smallest size that still shows the whole menu bar, one line of output
    // and the input line in the chat view's font. Set again when the font changes.
    struct Size {
        float width;
        float height;
    };
    Size MinimumSize();
    void FitSizeLimits();

    // Reload config: the settings' font and colours in the window already open; lines shown
    // keep their kind (time, talk, system, error, highlight) in the new palette. No fields.
    static constexpr uint32 kMsgApplySettings = FourCC("apst");
    void ApplySettings(BMessage* message);
    // The font chosen from the menus is written into the configuration file's font keys, so
    // that the next start has it.
    void KeepFont();
    // The first run: Connect with no server set asks for one instead.
    void OpenFirstRunDialog();
};
