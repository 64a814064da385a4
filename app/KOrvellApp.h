// The application object: starts the connection and the private window, keeps the list of
// connections, reloads the configuration, shows the About box, and quits the program when its
// last connection has gone.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <app/Application.h>
#include <app/Messenger.h>

#include "app/KChatWindowFactory.h"
#include "ui/KWindowOrder.h"

class BWindow;
class KIRCConnection;
class KWindowSlots;

class KOrvellApp : public BApplication, public KWindowOrder {
public:
    KOrvellApp();
    ~KOrvellApp() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    void ReadyToRun() override;
    void AboutRequested() override;

    // A null connection is ignored. Removing the last one makes the application quit.
    void AddConnection(KIRCConnection* connection);
    void RemoveConnection(KIRCConnection* connection);
    // The chat window after or before this one across the windows of all connections,
    // wrapping around at the ends; null when there is none. Called on window threads.
    BWindow* NextWindow(BWindow* window) const override;
    BWindow* PreviousWindow(BWindow* window) const override;

    // A copy of the list, taken under its lock.
    std::vector<KIRCConnection*> Connections() const;

private:
    // The windows of every connection that is still running, in order: connections in list
    // order, slots in slot order, free slots included as null.
    std::vector<std::vector<BWindow*>> WindowLists() const;

    // A connection as the list keeps it: the pointer only to compare with, the messenger to
    // lock it by, and its window list, which stays readable after the connection has ended.
    struct Entry {
        KIRCConnection* connection;
        BMessenger handle;
        std::shared_ptr<const KWindowSlots> windows;
    };

    // Outlives every connection, which the application's destructor ends.
    KChatWindowFactory windowFactory_;

    // Not owned: each connection ends by quitting its own loop. Changed only on the
    // application's thread; the lock is for the window threads that read it.
    std::vector<Entry> connections;

    std::vector<Entry> Entries() const;
    // The first run: with no server set (no settings file, or no server in it), the private
    // window says where the file goes, what it needs, and that Connect writes it.
    void SayWhatTheFirstRunNeeds(BWindow* privateWindow);
    // Reload config: every open chat window takes the new font and colours.
    void ApplySettingsToWindows();
    mutable std::mutex connectionsLock_;
};

// The application object, set by its constructor.
extern KOrvellApp* orvellApp;
