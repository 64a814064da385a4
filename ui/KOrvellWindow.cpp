#include "ui/KOrvellWindow.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <app/Application.h>
#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>
#include <interface/MenuBar.h>
#include <interface/TextView.h>

#include "config/KSettingsStore.h"
#include "config/Localized.h"
#include "config/SettingsWriter.h"
#include "connection/MemberMessage.h"
#include "connection/MessageCodes.h"
#include "protocol/KWireLimit.h"
#include "ui/KAttentionMarks.h"
#include "ui/KFirstRunDialog.h"
#include "ui/KInputHistory.h"
#include "ui/KMemberPane.h"
#include "ui/KOrvellFilter.h"
#include "ui/KOrvellView.h"
#include "ui/KTabCompletion.h"
#include "ui/WindowPlacement.h"

namespace {

// TRANSLATORS: a line in the window when the font chosen from the menu could not be written
// into the configuration file; %s says why.
constexpr const char* kFontNotKept = Translatable("The font is not kept for the next start: %s");

// The question before a paste of many lines goes out.
// TRANSLATORS: the title of the question before a paste of several lines goes out.
constexpr const char* kPasteTitle = Translatable("Paste");
constexpr const char* kPasteQuestion =
    // TRANSLATORS: asked before a paste of several lines goes out; %s is how many lines.
    Translatable("Send the %s pasted lines, each as a message of its own?");
// TRANSLATORS: a button of the question before a paste goes out: send nothing.
constexpr const char* kPasteCancel = Translatable("Cancel");
// TRANSLATORS: a button of the question before a paste goes out: send the pasted lines.
constexpr const char* kPasteSend = Translatable("Send");

// Come forward: sent to a chat window by another one, so that no window locks another.
// No fields. Private to the chat windows.
constexpr uint32 kMsgComeForward = FourCC("fwd_");

// Asking to come forward after the other windows were minimized: how often, and how far apart.
constexpr const char* kFieldAsksLeft = "asks";
constexpr int32 kComeForwardAsks = 3;
constexpr bigtime_t kComeForwardPause = 100000;
// Each request to bring a window forward is numbered; an ask of an older one gives way to it.
constexpr const char* kFieldRequest = "request";
std::atomic<int64> gLastForwardRequest{0};

// Where the pointer goes when the focus follows the mouse: on the title tab, relative to the
// frame's top-left corner.
constexpr float kTitleTabX = 16;
constexpr float kTitleTabY = -19;

// The Command menu's items about the window's target.
struct TargetCommand {
    uint32 what;
    const char* verb;
};
constexpr TargetCommand kTargetCommands[] = {
    {kMsgList, "LIST "},
    {kMsgTopic, "TOPIC "},
    {kMsgNames, "NAMES "},
};

} // namespace

struct KOrvellWindow::Command {
    uint32 what;
    void (KOrvellWindow::*handle)(BMessage* message);
};

const KOrvellWindow::Command KOrvellWindow::kCommands[] = {
    {kMsgConnect, &KOrvellWindow::ForwardToConnection},
    {kMsgDisconnect, &KOrvellWindow::ForwardToConnection},
    {kMsgSetTarget, &KOrvellWindow::Retarget},
    {kMsgCloseQuietly, &KOrvellWindow::CloseQuietly},
    {kMsgPrint, &KOrvellWindow::PrintMessage},
    {kMsgChannelSelect, &KOrvellWindow::SelectChannel},
    {kMsgAway, &KOrvellWindow::ToggleAway},
    {kMsgList, &KOrvellWindow::SendTargetCommand},
    {kMsgTopic, &KOrvellWindow::SendTargetCommand},
    {kMsgNames, &KOrvellWindow::SendTargetCommand},
    {kMsgComeForward, &KOrvellWindow::ComeForward},
    {kMsgPacedLine, &KOrvellWindow::ShowPacedLine},
    // Member lists.
    {kMsgMembers, &KOrvellWindow::ApplyMembers},
    {kMsgToggleMembers, &KOrvellWindow::ToggleMembers},
    {KMemberPane::kMsgMemberInvoked, &KOrvellWindow::PutMemberIntoInput},
    {kMsgApplySettings, &KOrvellWindow::ApplySettings},
};

KOrvellWindow::KOrvellWindow(BRect frame, const char* title)
    : BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_OUTLINE_RESIZE,
              B_CURRENT_WORKSPACE),
      completion_(std::make_unique<KTabCompletion>()), history_(std::make_unique<KInputHistory>()) {
    filter = new KOrvellFilter;
    BView* menuBar = MakeMenuBar();
    AddChild(menuBar);

    // Directly under the menu bar, down to the bottom.
    BRect viewFrame = Bounds();
    BRect barFrame = menuBar->Frame();
    viewFrame.top = (barFrame.bottom - barFrame.top) + 1;
    auto* view = new KOrvellView(viewFrame, kChatViewName);
    AddChild(view);
    BFont font = KSettingsStore::Current()->font;
    view->SetFont(&font, B_FONT_ALL);
    UpdateFontMenu();
    FitSizeLimits();
    AddCommonFilter(filter);
    if (auto* input = dynamic_cast<BTextView*>(FindView(KOrvellView::kInputName)))
        input->SetPasteHandler([this](const std::string& text) { return PasteLines(text); });
}

bool KOrvellWindow::PasteLines(const std::string& text) {
    const size_t lines = KWireLimit::TextLines(text).size();
    if (lines < 2)
        return false;
    // A long paste is more likely a slip than a message; it is also slow to go out, paced.
    if (lines > kPasteLinesWithoutAsking) {
        auto* alert = new BAlert(Localized(kPasteTitle),
                                 LocalizedWith(kPasteQuestion, std::to_string(lines)).c_str(),
                                 Localized(kPasteCancel), Localized(kPasteSend), nullptr,
                                 B_WIDTH_AS_USUAL, B_WARNING_ALERT);
        if (alert->Go() != 1)
            return true;
    }
    BMessage send(kMsgSend);
    send.AddString(kFieldChannel, target);
    send.AddString(kFieldText, text);
    link_.connection.SendMessage(&send);
    return true;
}

KOrvellWindow::~KOrvellWindow() {
    KAttentionMarks::Clear(this);
    if (RemoveCommonFilter(filter))
        delete filter;
}

void KOrvellWindow::MessageReceived(BMessage* message) {
    for (const Command& command : kCommands) {
        if (command.what == message->what) {
            (this->*command.handle)(message);
            return;
        }
    }
    BWindow::MessageReceived(message);
}

void KOrvellWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    // Find: Command+F opens the find field, from any pane.
    if (message->what == B_KEY_DOWN && IsFindKey(message)) {
        if (auto* view = dynamic_cast<KOrvellView*>(FindView(kChatViewName)))
            view->ShowFind(true);
        return;
    }
    if (message->what != kMsgSizeChange && message->what != kMsgFontChange) {
        BWindow::DispatchMessage(message, handler);
        return;
    }
    auto* view = dynamic_cast<KOrvellView*>(FindView(kChatViewName));
    if (view == nullptr)
        return;
    if (message->what == kMsgSizeChange)
        view->ChangeFontSize(message);
    else
        view->ChangeFontFamily(message);
    FitSizeLimits();
    KeepFont();
}

bool KOrvellWindow::IsFindKey(BMessage* message) {
    int32 modifierKeys = 0;
    int8 byte = 0;
    message->FindInt32("modifiers", &modifierKeys);
    message->FindInt8("byte", &byte);
    return (uint32(modifierKeys) & B_COMMAND_KEY) != 0 && (byte == 'f' || byte == 'F');
}

bool KOrvellWindow::QuitRequested() {
    if (HasConnection()) {
        BMessage closed(kMsgWindowClosed);
        closed.AddPointer(kFieldWindow, this);
        link_.connection.SendMessage(&closed);
    }
    return BWindow::QuitRequested();
}

void KOrvellWindow::SetTarget(const std::string& name) {
    target = name;
}

void KOrvellWindow::SetConnection(const KChatWindowLink& link) {
    link_ = link;
    if (HasConnection())
        MenusBeginning();
}

void KOrvellWindow::ForwardToConnection(BMessage* message) {
    if (message->what == kMsgConnect && KSettingsStore::Current()->server.empty()) {
        OpenFirstRunDialog();
        return;
    }
    link_.connection.SendMessage(message->what);
}

void KOrvellWindow::Retarget(BMessage* message) {
    std::string name;
    std::string title;
    if (message->FindString(kFieldTarget, &name) == B_OK)
        SetTarget(name);
    if (message->FindString(kFieldTitle, &title) == B_OK)
        SetTitle(title.c_str());
}

void KOrvellWindow::CloseQuietly(BMessage* /*message*/) {
    // The channel has been left: the window goes without its quit request and its PART.
    Quit();
}

void KOrvellWindow::SelectChannel(BMessage* message) {
    int32 index;
    if (link_.windows == nullptr || message->FindInt32(kFieldIndex, &index) != B_OK)
        return;
    BWindow* chosen = link_.windows->At(index);
    if (chosen == nullptr)
        return;
    if ((modifiers() & B_OPTION_KEY) != 0) {
        // This window, the active one, goes down at once, so that the desktop moves the
        // activation away from it before the chosen window asks for it: a minimize that came
        // after could take it from the chosen window again. The others by message: a window
        // thread that locked other windows could meet one doing the same.
        if (chosen != this)
            Minimize(true);
        BMessage minimize(B_MINIMIZE);
        minimize.AddBool("minimize", true);
        for (const KWindowSlots::Slot& slot : link_.windows->Copy()) {
            if (slot.window != nullptr && slot.window != chosen && slot.window != this)
                slot.handle.SendMessage(&minimize);
        }
        // The desktop may hand the activation on as the others go down, after the chosen
        // window has taken it: it asks again, a few times, until it has it.
        BMessage forward(kMsgComeForward);
        forward.AddInt32(kFieldAsksLeft, kComeForwardAsks);
        forward.AddInt64(kFieldRequest, ++gLastForwardRequest);
        BMessenger(chosen).SendMessage(&forward);
        return;
    }
    BringForward(chosen);
}

void KOrvellWindow::ToggleAway(BMessage* message) {
    // The connection knows whether the user is away; the server's reply sets the flag.
    ForwardToConnection(message);
}

void KOrvellWindow::SendTargetCommand(BMessage* message) {
    for (const TargetCommand& command : kTargetCommands) {
        if (command.what != message->what)
            continue;
        BMessage send(kMsgSend);
        send.AddString(kFieldChannel, target);
        send.AddString(kFieldText, std::string("/") + command.verb + target);
        link_.connection.SendMessage(&send);
    }
}

void KOrvellWindow::BringForward(BWindow* window) {
    BMessage forward(kMsgComeForward);
    forward.AddInt64(kFieldRequest, ++gLastForwardRequest);
    BMessenger(window).SendMessage(&forward);
}

void KOrvellWindow::ComeForward(BMessage* message) {
    int64 request = 0;
    message->FindInt64(kFieldRequest, &request);
    // A window chosen since then has the last word.
    if (request != gLastForwardRequest.load())
        return;
    int32 asksLeft = 0;
    message->FindInt32(kFieldAsksLeft, &asksLeft);
    if (asksLeft > 0) {
        BMessage again(kMsgComeForward);
        again.AddInt32(kFieldAsksLeft, asksLeft - 1);
        again.AddInt64(kFieldRequest, request);
        BMessageRunner::StartSending(BMessenger(this), &again, kComeForwardPause, 1);
        if (IsActive())
            return;
    }
    if (focus_follows_mouse()) {
        // On the title tab, so that the window keeps the focus it is given.
        BRect frame = Frame();
        set_mouse_position(int32(frame.left + kTitleTabX), int32(frame.top + kTitleTabY));
        if (be_app != nullptr)
            be_app->SetCursor(B_HAND_CURSOR);
    }
    Activate(true);
}

// Member lists, completion and history.

namespace {

KOrvellView* ChatViewOf(BWindow* window) {
    return dynamic_cast<KOrvellView*>(window->FindView(kChatViewName));
}

// The channel names this connection has windows for, that start with prefix.
std::vector<std::string> ChannelsStartingWith(const KChatWindowLink& link,
                                              std::string_view prefix) {
    std::vector<std::string> names;
    if (link.windows == nullptr)
        return names;
    for (const KWindowSlots::Slot& slot : link.windows->Copy()) {
        if (slot.Present() && !slot.isPrivate && slot.target.starts_with(prefix))
            names.push_back(slot.target);
    }
    return names;
}

} // namespace

void KOrvellWindow::ApplyMembers(BMessage* message) {
    std::optional<KMemberUpdate> update = ReadMemberMessage(*message);
    KOrvellView* chat = ChatViewOf(this);
    if (!update || chat == nullptr)
        return;
    // Only channel windows are told of members: the first word makes the pane.
    if (chat->MemberPane() == nullptr)
        chat->AddMemberPane();
    chat->MemberPane()->Apply(std::move(*update));
}

void KOrvellWindow::ToggleMembers(BMessage*) {
    if (KOrvellView* chat = ChatViewOf(this))
        chat->ShowMemberPane(!chat->MemberPaneShown());
}

void KOrvellWindow::PutMemberIntoInput(BMessage* message) {
    KOrvellView* chat = ChatViewOf(this);
    auto* input = dynamic_cast<BTextView*>(FindView(KOrvellView::kInputName));
    int32 index = -1;
    if (chat == nullptr || chat->MemberPane() == nullptr || input == nullptr ||
        message->FindInt32("index", &index) != B_OK)
        return;
    // The row shows the highest status symbol too; the name alone goes in.
    const KMemberList& members = chat->MemberPane()->Members();
    if (index < 0 || size_t(index) >= members.Count())
        return;
    const std::string& nick = members.At(size_t(index)).nick;
    int32 start = 0;
    int32 end = 0;
    input->GetSelection(&start, &end);
    input->Delete(start, end);
    input->Insert(start, nick.c_str(), int32(nick.size()));
    input->Select(start + int32(nick.size()), start + int32(nick.size()));
    input->MakeFocus(true);
}

bool KOrvellWindow::CompleteInput(BTextView* input) {
    const KOrvellView* chat = ChatViewOf(this);
    const KMemberPane* pane = chat != nullptr ? chat->MemberPane() : nullptr;
    int32 start = 0;
    int32 end = 0;
    input->GetSelection(&start, &end);
    const std::string_view text(input->Text(), size_t(input->TextLength()));
    auto source = [&](std::string_view prefix, bool channel) {
        if (channel)
            return ChannelsStartingWith(link_, prefix);
        return pane != nullptr ? pane->Members().Completions(prefix) : std::vector<std::string>();
    };
    std::optional<KTabCompletion::Edit> edit = completion_->Complete(text, size_t(end), source);
    if (!edit)
        return false;
    input->SetText(edit->text.c_str(), int32(edit->text.size()));
    input->Select(int32(edit->caret), int32(edit->caret));
    input->ScrollToSelection();
    return true;
}

bool KOrvellWindow::WalkHistory(BTextView* input, bool older) {
    std::optional<std::string> line =
        older ? history_->Older(std::string_view(input->Text(), size_t(input->TextLength())))
              : history_->Newer();
    if (!line)
        return false;
    input->SetText(line->c_str(), int32(line->size()));
    input->Select(int32(line->size()), int32(line->size()));
    input->ScrollToSelection();
    return true;
}

void KOrvellWindow::RememberSent(std::string line) {
    history_->Add(std::move(line));
}

KOrvellWindow::Size KOrvellWindow::MinimumSize() {
    auto* bar = dynamic_cast<BMenuBar*>(FindView(kMenuBarName));
    BView* chat = FindView(kChatViewName);
    if (bar == nullptr || chat == nullptr)
        return {0, 0};
    BFont font;
    chat->GetFont(&font);
    const float line = FontLineHeight(font);
    const int32 titles = bar->CountItems();
    const float barWidth = titles > 0 ? bar->TitleFrame(titles - 1).right + 1 : 0;
    const float barHeight = bar->Frame().Height() + 1;
    // The chat view lays out an output pane of (height - line - 6) with a text inset of one
    // pixel on each side, and the input line below it: one line of output needs 2 line + 8.
    return {barWidth, barHeight + 2 * line + 8};
}

void KOrvellWindow::FitSizeLimits() {
    const Size minimum = MinimumSize();
    constexpr float kUnlimited = 100000;
    SetSizeLimits(minimum.width, kUnlimited, minimum.height, kUnlimited);
}

void KOrvellWindow::KeepFont() {
    BView* chat = FindView(kChatViewName);
    if (chat == nullptr)
        return;
    BFont font;
    chat->GetFont(&font);
    char size[16];
    std::snprintf(size, sizeof size, "%.0f", font.Size());
    std::string why;
    // A font the user chose is worth a line when it cannot be kept; the font stays in use.
    if (!SettingsWriter::Write(
            KSettings::SettingsFolder(), KSettings::kConfigFileName,
            {{"Font.Family", font.Family()}, {"Font.Style", font.Style()}, {"Font.Size", size}},
            &why)) {
        BMessage print(kMsgPrint);
        print.AddString(kFieldCode, "ERROR");
        print.AddString(kFieldText, LocalizedWith(kFontNotKept, why.c_str()) + std::string("\n"));
        PostMessage(&print);
    }
}

void KOrvellWindow::OpenFirstRunDialog() {
    // One dialog at a time: a second Connect brings the open one forward.
    static std::mutex lock;
    static BMessenger open;
    static KFirstRunDialog* shown = nullptr; // followed only while locked through `open`
    std::lock_guard held(lock);
    if (open.LockTarget()) {
        shown->Activate();
        shown->Unlock();
        return;
    }
    shown = new KFirstRunDialog(link_.connection, Frame());
    open = BMessenger(static_cast<const BLooper*>(shown));
    shown->Show();
}
