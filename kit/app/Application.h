// The application object: the process's root looper and its list of windows.
//
// Run starts the application's loop on a thread of its own and, when a display host is
// installed, runs the display on the calling (main) thread. When the loop ends, every window
// still open is told to quit; Run returns once the loop has quit and every window is gone.
//
// While it runs, SIGTERM, SIGHUP and SIGINT ask it to quit as B_QUIT_REQUESTED does.
//
// The window list has a small lock of its own: CountWindows, WindowAt and SetCursor never take
// the application's loop lock, so a thread that holds another looper's lock may call them
// while the application waits for that looper.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <app/Looper.h>
#include <app/Messenger.h>

class BWindow;
class QuitSignals;

// The desktop side of the program, installed by the display server before Run.
class BDisplayHost {
public:
    virtual ~BDisplayHost() = default;
    // Runs the desktop's event loop on the calling thread until StopDisplay is called.
    virtual void RunDisplay() = 0;
    // May be called on any thread; never waits.
    virtual void StopDisplay() = 0;
    // Called by the application object's constructor, on its thread (the main thread), so
    // that the desktop is reachable before the first window is made.
    virtual void OpenDisplay() {}
    // The pointer's shape for the whole application. Never waits.
    virtual void SetCursor(const void* /*cursor*/) {}
};

class BApplication : public BLooper {
public:
    explicit BApplication(const char* signature);
    ~BApplication() override;

    thread_id Run() override;
    void Quit() override;
    // The default asks every window: lock it, QuitRequested, Quit.
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    virtual void ReadyToRun() {}
    // Sets the pointer's shape, for example to B_HAND_CURSOR (interface/InterfaceDefs.h).
    void SetCursor(const void* cursor, bool sync = true);
    virtual void AboutRequested() {}

    const char* Signature() const { return signature_.c_str(); }
    bool HasSignature(const char* signature) const { return signature_ == signature; }

    // The windows in the order they were made.
    int32 CountWindows() const;
    BWindow* WindowAt(int32 index) const;
    // Called by every window as it is made and as it is destroyed.
    void RegisterWindow(BWindow* window, BLooper* asLooper);
    void UnregisterWindow(BWindow* window);

    static void SetDisplayHost(BDisplayHost* host);
    static BDisplayHost* DisplayHost();

protected:
    void LoopEnded() override;

private:
    struct WindowEntry {
        BWindow* window;
        BLooper* looper;
        // Taken at registration: locking it fails once the window has gone.
        BMessenger handle;
    };

    // Tells every window still open to quit and waits until all of them are gone.
    void QuitWindows();

    std::string signature_;
    mutable std::mutex windowsMutex_;
    std::condition_variable windowsGone_;
    std::vector<WindowEntry> windows_;
    std::unique_ptr<QuitSignals> quitSignals_;
};

extern BApplication* be_app;
