// The first-run dialog: with no server set, Connect asks for the server, its port, TLS, the
// nickname and the real name, writes them into the configuration file for the user and then
// connects.
#pragma once

#include <string>
#include <vector>

#include <app/Messenger.h>
#include <interface/Window.h>

#include "config/SettingsWriter.h"

class BTextView;
class KCheckBox;
class KLabel;

class KFirstRunDialog : public BWindow {
public:
    struct Answers {
        std::string server;
        std::string port; // empty: the usual port of plain or TLS links
        bool tls = false;
        std::string nickName;
        std::string realName;
    };

    // Names of the fields, by which tests find them.
    static constexpr const char* kServerField = "Server";
    static constexpr const char* kPortField = "Port";
    static constexpr const char* kTlsBox = "TLS";
    static constexpr const char* kNickField = "NickName";
    static constexpr const char* kRealNameField = "RealName";
    static constexpr const char* kMessageLine = "Message";

    // Centred over `over` (the frame of the window it was opened from) and kept on the screen,
    // the nickname and real name filled in from the settings in use. It connects through
    // `connection` once the file is written.
    KFirstRunDialog(const BMessenger& connection, BRect over);

    void MessageReceived(BMessage* message) override;
    // Tab and Shift+Tab go from field to field, Enter saves, Escape closes.
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    // The settings the answers make, or none with the reason in `why`.
    static std::vector<SettingValue> SettingsFor(const Answers& answers, std::string* why);

private:
    static constexpr uint32 kMsgSave = FourCC("frsv");
    static constexpr uint32 kMsgCancel = FourCC("frcn");

    BTextView* AddField(BView* panel, const char* label, const char* name, float top,
                        const std::string& text);
    Answers Read() const;
    void Save();
    void FocusNext(bool forward);

    BMessenger connection_;
    std::vector<BView*> order_;
    KLabel* message_ = nullptr;
};
