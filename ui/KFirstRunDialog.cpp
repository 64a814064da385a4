#include "ui/KFirstRunDialog.h"

#include <algorithm>
#include <cstdlib>

#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InlineTextView.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextView.h>

#include "config/KSettings.h"
#include "config/KSettingsStore.h"
#include "config/Localized.h"
#include "connection/MessageCodes.h"
#include "ui/KCheckBox.h"
#include "ui/KLabel.h"
#include "ui/KOrvellView.h"
#include "ui/WindowPlacement.h"

namespace {

// TRANSLATORS: the title of the dialog that asks for the server at the first start.
constexpr const char* kTitle = Translatable("Connect to a server");
// TRANSLATORS: a label of the first-run dialog: the IRC server's host name.
constexpr const char* kServerLabel = Translatable("Server:");
// TRANSLATORS: a label of the first-run dialog: the server's port number.
constexpr const char* kPortLabel = Translatable("Port:");
// TRANSLATORS: the check box of the first-run dialog for an encrypted link.
constexpr const char* kTlsLabel = Translatable("Use TLS (encrypted, usually port 6697)");
// TRANSLATORS: a label of the first-run dialog.
constexpr const char* kNickLabel = Translatable("Nickname:");
// TRANSLATORS: a label of the first-run dialog.
constexpr const char* kRealNameLabel = Translatable("Real name:");
// TRANSLATORS: a button of the first-run dialog: write the settings and connect.
constexpr const char* kSaveButton = Translatable("Save and Connect");
// TRANSLATORS: a button of the first-run dialog.
constexpr const char* kCancelButton = Translatable("Cancel");
// TRANSLATORS: the line of the first-run dialog before anything is typed; %s is the file.
constexpr const char* kWillWrite = Translatable("Written to %s");
// TRANSLATORS: a complaint of the first-run dialog.
constexpr const char* kNeedsServer = Translatable("The server's name is missing.");
// TRANSLATORS: a complaint of the first-run dialog.
constexpr const char* kBadPort = Translatable("The port is a number from 1 to 65535.");
// TRANSLATORS: a complaint of the first-run dialog.
constexpr const char* kNeedsNick = Translatable("The nickname is missing.");
// TRANSLATORS: a complaint of the first-run dialog: names cannot hold a space.
constexpr const char* kNoSpaces = Translatable("The server and the nickname cannot hold spaces.");
// TRANSLATORS: a complaint of the first-run dialog: the file cannot hold "#", which starts a
// comment there.
constexpr const char* kNoHash = Translatable("The settings file cannot hold \"#\".");
// TRANSLATORS: the first-run dialog could not write the file; %s says why.
constexpr const char* kNotWritten = Translatable("Not written: %s");

constexpr float kWidth = 440;
constexpr float kMargin = 12;
constexpr float kLabelWidth = 110;
constexpr float kButtonHeight = 26;

std::string Trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlank) + 1 - first);
}

float LineHeight() {
    return FontLineHeight(*be_plain_font);
}

// Five rows of fields, the message, then the buttons.
constexpr int kFieldRows = 5;
constexpr float kMessageWidth = kWidth - 2 * kMargin;
float RowHeight() {
    return LineHeight() + 6;
}
float RowStep() {
    return RowHeight() + 8;
}

std::string WillWriteText() {
    return LocalizedWith(kWillWrite, KSettings::SettingsFolder() + KSettings::kConfigFileName);
}
// The message is as many lines high as the file's name needs, so that all of it can be read;
// later complaints wrap within the same lines.
float MessageHeight() {
    const size_t lines = KLabel::Wrapped(WillWriteText(), kMessageWidth, *be_plain_font).size();
    return float(std::max<size_t>(1, lines)) * LineHeight() + 6;
}
// Made at its size: a window that cannot be resized keeps the size it was made with.
float DialogHeight() {
    return kMargin + kFieldRows * RowStep() + MessageHeight() + 8 + kButtonHeight + kMargin;
}

} // namespace

std::vector<SettingValue> KFirstRunDialog::SettingsFor(const Answers& answers, std::string* why) {
    const std::string server = Trimmed(answers.server);
    const std::string port = Trimmed(answers.port);
    const std::string nick = Trimmed(answers.nickName);
    const std::string realName = Trimmed(answers.realName);
    auto refuse = [&](const char* reason) {
        *why = Localized(reason);
        return std::vector<SettingValue>();
    };
    if (server.empty())
        return refuse(kNeedsServer);
    if (nick.empty())
        return refuse(kNeedsNick);
    if (server.find_first_of(" \t") != std::string::npos ||
        nick.find_first_of(" \t") != std::string::npos)
        return refuse(kNoSpaces);
    for (const std::string* text : {&server, &nick, &realName})
        if (!SettingsWriter::Writable(*text))
            return refuse(kNoHash);
    long number = answers.tls ? KSettings::kTlsPort : KSettings::kPlainPort;
    if (!port.empty()) {
        const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                                return c >= '0' && c <= '9';
                            });
        number = digits ? std::strtol(port.c_str(), nullptr, 10) : 0;
        if (number < 1 || number > 65535)
            return refuse(kBadPort);
    }
    std::vector<SettingValue> values = {
        {"Server", server},
        {"Port", std::to_string(number)},
        {"TLS", answers.tls ? "true" : "false"},
        {"NickName", nick},
    };
    if (!realName.empty())
        values.push_back({"RealName", realName});
    return values;
}

KFirstRunDialog::KFirstRunDialog(const BMessenger& connection, BRect over)
    : BWindow(BRect(0, 0, kWidth - 1, DialogHeight() - 1), Localized(kTitle), B_TITLED_WINDOW_LOOK,
              B_NORMAL_WINDOW_FEEL, B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE,
              B_CURRENT_WORKSPACE),
      connection_(connection) {
    auto* panel = new BView(Bounds(), "Panel", B_FOLLOW_ALL, B_WILL_DRAW);
    panel->SetViewColor(KOrvellView::PanelColor());
    AddChild(panel);

    const float row = RowHeight();
    const float step = RowStep();
    KSettingsStore::Snapshot settings = KSettingsStore::Current();
    float top = kMargin;
    order_.push_back(AddField(panel, kServerLabel, kServerField, top, settings->server));
    top += step;
    order_.push_back(AddField(panel, kPortLabel, kPortField, top, ""));
    top += step;
    auto* tls = new KCheckBox(BRect(kMargin + kLabelWidth, top, kWidth - kMargin, top + row - 1),
                              kTlsBox, Localized(kTlsLabel));
    panel->AddChild(tls);
    order_.push_back(tls);
    top += step;
    order_.push_back(AddField(panel, kNickLabel, kNickField, top, settings->nickName));
    top += step;
    order_.push_back(AddField(panel, kRealNameLabel, kRealNameField, top, settings->realName));
    top += step;

    const float messageHeight = MessageHeight();
    message_ = new KLabel(BRect(kMargin, top, kMargin + kMessageWidth - 1, top + messageHeight - 1),
                          kMessageLine, WillWriteText());
    panel->AddChild(message_);
    message_->SetFont(be_plain_font);
    top += messageHeight + 8;

    auto* save =
        new BButton(BRect(0, 0, 0, 0), "Save", Localized(kSaveButton), new BMessage(kMsgSave));
    auto* cancel = new BButton(BRect(0, 0, 0, 0), "Cancel", Localized(kCancelButton),
                               new BMessage(kMsgCancel));
    float right = kWidth - kMargin;
    for (BButton* button : {save, cancel}) {
        const float width = std::max(80.0f, button->PreferredWidth());
        button->MoveTo(right - width, top);
        button->ResizeTo(width - 1, kButtonHeight - 1);
        panel->AddChild(button);
        right -= width + kMargin / 2;
    }
    save->MakeDefault(true);
    order_.push_back(save);
    order_.push_back(cancel);
    MoveTo(CentredOver(over, screen_frame(), kWidth, DialogHeight()));
    order_.front()->MakeFocus(true);
}

BTextView* KFirstRunDialog::AddField(BView* panel, const char* label, const char* name, float top,
                                     const std::string& text) {
    const float row = RowHeight();
    panel->AddChild(new KLabel(BRect(kMargin, top, kMargin + kLabelWidth - 8, top + row - 1), "",
                               Localized(label)));
    const BRect frame(kMargin + kLabelWidth, top, kWidth - kMargin, top + row - 1);
    BRect textRect(3, 3, frame.Width() - 3, row - 3);
    const rgb_color black = make_color(0, 0, 0);
    // The real name may well be typed in Japanese, through the input method.
    auto* field = new InlineTextView(frame, name, textRect, be_plain_font, &black,
                                     B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    panel->AddChild(field);
    field->SetWordWrap(false);
    field->DisallowChar(B_ENTER);
    field->DisallowChar(B_TAB);
    field->SetMaxBytes(255);
    field->SetText(text.c_str());
    return field;
}

void KFirstRunDialog::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgSave:
        Save();
        break;
    case kMsgCancel:
        Quit();
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

void KFirstRunDialog::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->what == B_KEY_DOWN) {
        const int32 key = message->GetInt32("raw_char", 0);
        if (key == B_TAB) {
            FocusNext((message->GetInt32("modifiers", 0) & B_SHIFT_KEY) == 0);
            return;
        }
        // Enter first confirms what the input method still holds.
        auto* typing = dynamic_cast<InlineTextView*>(CurrentFocus());
        if (key == B_ENTER && (typing == nullptr || !typing->HasMikakutei())) {
            Save();
            return;
        }
        if (key == B_ESCAPE) {
            Quit();
            return;
        }
    }
    BWindow::DispatchMessage(message, handler);
}

void KFirstRunDialog::FocusNext(bool forward) {
    auto current = std::find(order_.begin(), order_.end(), CurrentFocus());
    const long count = long(order_.size());
    long index = current == order_.end() ? -1 : long(current - order_.begin());
    index = ((forward ? index + 1 : index - 1) % count + count) % count;
    order_[size_t(index)]->MakeFocus(true);
}

KFirstRunDialog::Answers KFirstRunDialog::Read() const {
    auto text = [this](const char* name) {
        auto* field = dynamic_cast<BTextView*>(FindView(name));
        return field != nullptr ? std::string(field->Text()) : std::string();
    };
    auto* tls = dynamic_cast<KCheckBox*>(FindView(kTlsBox));
    return {text(kServerField), text(kPortField), tls != nullptr && tls->Value(), text(kNickField),
            text(kRealNameField)};
}

void KFirstRunDialog::Save() {
    std::string why;
    const std::vector<SettingValue> values = SettingsFor(Read(), &why);
    if (values.empty()) {
        message_->SetText(why);
        return;
    }
    if (!SettingsWriter::Write(KSettings::SettingsFolder(), KSettings::kConfigFileName, values,
                               &why)) {
        message_->SetText(LocalizedWith(kNotWritten, why));
        return;
    }
    KSettingsStore::Reload();
    connection_.SendMessage(kMsgConnect);
    Quit();
}
