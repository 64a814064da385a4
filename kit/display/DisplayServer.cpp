#include "DisplayServer.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPalette>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <app/AppDefs.h>
#include <app/Looper.h>

#include "DesktopNotifier.h"
#include "DisplayBridge.h"
#include "FrameWidget.h"

namespace {

// How soon a message that met a full queue is posted again.
constexpr int kRetryMilliseconds = 2;

// Threads other than the main one that have used Qt and not yet fully ended. The key's
// destructor runs when the thread's own data goes, after Qt's (made earlier, so run earlier).
pthread_key_t gQtThreadKey;
std::atomic<bool> gQtThreadKeyMade{false};
std::thread::id gMainThread;
std::mutex gQtThreadsMutex;
std::condition_variable gQtThreadsGone;
int gQtThreads = 0;
constexpr auto kQtThreadsLimit = std::chrono::seconds(2);

void QtThreadEnded(void*) {
    std::lock_guard lock(gQtThreadsMutex);
    gQtThreads--;
    gQtThreadsGone.notify_all();
}

void WaitForQtThreads() {
    std::unique_lock lock(gQtThreadsMutex);
    gQtThreadsGone.wait_for(lock, kQtThreadsLimit, [] { return gQtThreads <= 0; });
}

// Ends the process where it stands when exit() is called on the GUI thread while the display
// runs: Qt's X11 platform does that when the connection to the display breaks. exit() runs the
// calling thread's thread-local destructors first, before any static destructor of the program
// or of its libraries, which would otherwise destroy Qt's font and text data while window
// threads still measure and draw with it.
class EndOnExitWhileRunning {
public:
    ~EndOnExitWhileRunning() {
        if (!DisplayServer::Instance().IsRunning())
            return;
        std::fflush(nullptr);
        _exit(1);
    }
    // Made on first use: the destructor is registered on the thread that uses it.
    void Arm() {}
};

thread_local EndOnExitWhileRunning tEndOnExit;

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Brings a window to the front and gives it the focus. The offscreen platform has no stacking
// and says so on every raise, so there only the focus moves.
void Raise(QWidget* widget) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        widget->raise();
    widget->activateWindow();
}

bool Coalescable(uint32 what) {
    return what == B_MOUSE_MOVED || what == B_WINDOW_RESIZED || what == B_WINDOW_MOVED;
}

} // namespace

DisplayServer& DisplayServer::Instance() {
    // Never destroyed: window threads may still hand over frames while the process ends.
    static DisplayServer* server = new DisplayServer;
    return *server;
}

DisplayLink& display_link() {
    return DisplayServer::Instance();
}

void DisplayServer::OpenDisplay() {
    if (open_.load())
        return;
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "no desktop to show windows on: running without them\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Writes to a display that has gone away must fail with EPIPE, so that Qt sees the broken
    // connection and ends the program with status 1, instead of SIGPIPE killing it.
    std::signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "orvellan";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    gMainThread = std::this_thread::get_id();
    if (pthread_key_create(&gQtThreadKey, QtThreadEnded) == 0) {
        gQtThreadKeyMade = true;
    }
    bridge_ = new DisplayBridge(this);

    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::dataChanged, bridge_,
                     [this] { NoteClipboard(QGuiApplication::clipboard()->text().toStdString()); });
    {
        std::lock_guard lock(mutex_);
        clipboard_ = clipboard->text().toStdString();
        // A desktop session has a palette of its own; without one, the classic grey.
        if (Set("XDG_CURRENT_DESKTOP")) {
            QColor c = QApplication::palette("QMenu").color(QPalette::Window);
            menuBackground_ = {uint8(c.red()), uint8(c.green()), uint8(c.blue()), 255};
        }
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = screen->availableGeometry();
            screen_ = BRect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
        }
    }
    open_ = true;
}

void DisplayServer::NoteQtThread() {
    thread_local bool noted = false;
    if (noted || !gQtThreadKeyMade.load() || std::this_thread::get_id() == gMainThread)
        return;
    noted = true;
    {
        std::lock_guard lock(gQtThreadsMutex);
        gQtThreads++;
    }
    pthread_setspecific(gQtThreadKey, &gQtThreadKey);
}

void DisplayServer::RunDisplay() {
    if (!open_.load())
        OpenDisplay();
    running_ = true;
    tEndOnExit.Arm();
    if (!stopRequested_.load())
        QApplication::exec();
    running_ = false;
    // The windows are gone; their threads may still be ending. Qt must outlive them, and the
    // process ends soon after this returns.
    WaitForQtThreads();
}

void DisplayServer::StopDisplay() {
    stopRequested_ = true;
    Enqueue([] { QCoreApplication::quit(); });
}

void DisplayServer::Enqueue(std::function<void()> command) {
    if (!open_.load())
        return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        if (!wakePosted_) {
            wakePosted_ = true;
            wake = true;
        }
    }
    if (wake)
        bridge_->Wake();
}

void DisplayServer::DrainCommands() {
    // The wake-up is taken first: one that comes after it brings another drain.
    bridge_->Woken();
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        wakePosted_ = false;
    }
    for (auto& command : commands)
        command();
}

std::shared_ptr<DisplayServer::Record> DisplayServer::Find(int32 id) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    return it != records_.end() ? it->second : nullptr;
}

// Windows.

int32 DisplayServer::CreateWindow(const BLooper* window, const DisplayWindowSpec& spec,
                                  std::shared_ptr<SharedFrame> frame) {
    int32 id = nextId_++;
    auto record = std::make_shared<Record>();
    record->window = BMessenger(window);
    record->focus = BMessenger(nullptr, window);
    record->frame = frame;
    {
        std::lock_guard lock(mutex_);
        records_[id] = record;
    }
    Enqueue([this, id, spec, frame = std::move(frame)] {
        auto* widget = new FrameWidget(this, id, spec, frame);
        if (cursor_ == DisplayCursor::Hand)
            widget->setCursor(Qt::PointingHandCursor);
        widgets_[id] = widget;
    });
    return id;
}

void DisplayServer::DestroyWindow(int32 id) {
    {
        std::lock_guard lock(mutex_);
        records_.erase(id);
    }
    int32 expected = id;
    active_.compare_exchange_strong(expected, -1);
    expected = id;
    lastActive_.compare_exchange_strong(expected, -1);
    Enqueue([this, id] {
        auto it = widgets_.find(id);
        if (it != widgets_.end()) {
            delete it->second;
            widgets_.erase(it);
        }
        outboxes_.erase(id);
    });
}

void DisplayServer::ShowWindow(int32 id, bool show) {
    Enqueue([this, id, show] {
        auto it = widgets_.find(id);
        if (it == widgets_.end())
            return;
        FrameWidget* widget = it->second;
        if (!show) {
            widget->hide();
            return;
        }
        bool first = !widget->isVisible();
        widget->show();
        // A pop-up menu takes the pointer and the keys by its grab; activating it would take
        // the activation from its window, which the desktop may not give back.
        if (first && widget->windowType() != Qt::Popup)
            Raise(widget);
    });
}

void DisplayServer::ShowWindowInactive(int32 id) {
    Enqueue([this, id] {
        auto it = widgets_.find(id);
        if (it == widgets_.end())
            return;
        FrameWidget* widget = it->second;
        // Asked of the desktop as the window maps; the window may take the activation later.
        widget->GiveBackActivation(QApplication::activeWindow());
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget->show();
        widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
    });
}

void DisplayServer::SetUrgent(int32 id, bool urgent) {
    Enqueue([this, id, urgent] {
        auto it = widgets_.find(id);
        // The hints go when the window is activated.
        if (it != widgets_.end() && urgent && !it->second->isActiveWindow())
            it->second->SetUrgent();
    });
}

void DisplayServer::Notify(const std::string& summary, const std::string& body) {
    Enqueue([summary, body] { DesktopNotifier::Notify(summary, body); });
}

void DisplayServer::MinimizeWindow(int32 id, bool minimize) {
    Enqueue([this, id, minimize] {
        auto it = widgets_.find(id);
        if (it == widgets_.end())
            return;
        if (minimize)
            it->second->showMinimized();
        else
            it->second->showNormal();
    });
}

void DisplayServer::ActivateWindow(int32 id) {
    Enqueue([this, id] {
        auto it = widgets_.find(id);
        if (it == widgets_.end())
            return;
        FrameWidget* widget = it->second;
        if (widget->isMinimized())
            widget->showNormal();
        widget->show();
        Raise(widget);
    });
}

void DisplayServer::SetWindowTitle(int32 id, const std::string& title) {
    Enqueue([this, id, title] {
        auto it = widgets_.find(id);
        if (it != widgets_.end())
            it->second->setWindowTitle(QString::fromStdString(title));
    });
}

void DisplayServer::SetWindowFrame(int32 id, BRect frame) {
    Enqueue([this, id, frame] {
        auto it = widgets_.find(id);
        if (it == widgets_.end())
            return;
        int width = std::max(1, int(frame.Width()) + 1);
        int height = std::max(1, int(frame.Height()) + 1);
        QRect wanted(int(frame.left), int(frame.top), width, height);
        if (it->second->geometry() != wanted)
            it->second->setGeometry(wanted);
    });
}

void DisplayServer::SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                                  float maxHeight) {
    Enqueue([=, this] {
        auto it = widgets_.find(id);
        if (it != widgets_.end())
            it->second->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight);
    });
}

void DisplayServer::PublishFrame(int32 id, const std::vector<BRect>& changed) {
    std::shared_ptr<Record> record = Find(id);
    if (!record)
        return;
    bool queue = false;
    {
        std::lock_guard lock(mutex_);
        record->changed.insert(record->changed.end(), changed.begin(), changed.end());
        queue = !record->frameQueued;
        record->frameQueued = true;
    }
    if (queue)
        Enqueue([this, id] { ShowLatestFrame(id); });
}

void DisplayServer::ShowLatestFrame(int32 id) {
    std::shared_ptr<Record> record = Find(id);
    auto it = widgets_.find(id);
    if (!record || it == widgets_.end())
        return;
    std::vector<BRect> changed;
    {
        std::lock_guard lock(mutex_);
        changed.swap(record->changed);
        record->frameQueued = false;
    }
    QRegion region;
    for (const BRect& r : changed)
        region += QRect(int(r.left), int(r.top), int(r.Width()) + 1, int(r.Height()) + 1);
    it->second->FrameChanged(region);
}

QImage DisplayServer::PublishedFrame(int32 id) const {
    std::shared_ptr<Record> record = Find(id);
    if (!record)
        return QImage();
    std::lock_guard lock(record->frame->mutex);
    // A deep copy: the caller may read it on any thread while the window draws on.
    return record->frame->image.copy();
}

void DisplayServer::SetInputState(int32 id, const DisplayInputState& state) {
    std::shared_ptr<Record> record = Find(id);
    if (!record)
        return;
    {
        std::lock_guard lock(mutex_);
        if (record->input == state)
            return;
        record->input = state;
    }
    Enqueue([this, id, state] {
        auto it = widgets_.find(id);
        if (it != widgets_.end())
            it->second->InputStateChanged(state);
    });
}

DisplayInputState DisplayServer::InputState(int32 id) const {
    std::shared_ptr<Record> record = Find(id);
    if (!record)
        return DisplayInputState();
    std::lock_guard lock(mutex_);
    return record->input;
}

void DisplayServer::ResetInputMethod(int32 id) {
    Enqueue([this, id] {
        auto it = widgets_.find(id);
        if (it != widgets_.end() && it->second->hasFocus())
            QGuiApplication::inputMethod()->reset();
    });
}

void DisplayServer::ResizeHandled(int32 id) {
    Enqueue([this, id] {
        auto it = widgets_.find(id);
        if (it != widgets_.end())
            it->second->ResizeHandled();
    });
}

// Messages to the windows.

void DisplayServer::Post(int32 id, BMessage message, bool toFocus) {
    std::shared_ptr<Record> record = Find(id);
    if (!record)
        return;
    std::deque<Pending>& outbox = outboxes_[id];
    if (!outbox.empty()) {
        if (Coalescable(message.what) && outbox.back().message.what == message.what)
            outbox.back() = Pending{std::move(message), toFocus};
        else
            outbox.push_back(Pending{std::move(message), toFocus});
        return;
    }
    const BMessenger& target = toFocus ? record->focus : record->window;
    status_t status = target.SendMessage(&message, static_cast<BHandler*>(nullptr), bigtime_t(0));
    if (status == B_WOULD_BLOCK) {
        outbox.push_back(Pending{std::move(message), toFocus});
        if (!retryScheduled_) {
            retryScheduled_ = true;
            QTimer::singleShot(kRetryMilliseconds, bridge_, [this] { RetryOutboxes(); });
        }
    }
}

void DisplayServer::RetryOutboxes() {
    retryScheduled_ = false;
    bool left = false;
    for (auto it = outboxes_.begin(); it != outboxes_.end();) {
        std::shared_ptr<Record> record = Find(it->first);
        std::deque<Pending>& outbox = it->second;
        while (record && !outbox.empty()) {
            Pending& next = outbox.front();
            const BMessenger& target = next.toFocus ? record->focus : record->window;
            status_t status =
                target.SendMessage(&next.message, static_cast<BHandler*>(nullptr), bigtime_t(0));
            if (status == B_WOULD_BLOCK)
                break;
            outbox.pop_front();
        }
        if (!record || outbox.empty()) {
            it = outboxes_.erase(it);
        } else {
            left = true;
            ++it;
        }
    }
    if (left && !retryScheduled_) {
        retryScheduled_ = true;
        QTimer::singleShot(kRetryMilliseconds, bridge_, [this] { RetryOutboxes(); });
    }
}

// Desktop state.

void DisplayServer::NoteActive(int32 id, bool active) {
    if (active) {
        active_ = id;
        lastActive_ = id;
    } else {
        int32 expected = id;
        active_.compare_exchange_strong(expected, -1);
    }
}

int32 DisplayServer::FrontWindow() const {
    int32 active = active_.load();
    if (active >= 0 && Find(active))
        return active;
    int32 last = lastActive_.load();
    return last >= 0 && Find(last) ? last : -1;
}

rgb_color DisplayServer::MenuBackground() const {
    std::lock_guard lock(mutex_);
    return menuBackground_;
}

BRect DisplayServer::ScreenFrame() const {
    std::lock_guard lock(mutex_);
    return screen_;
}

void DisplayServer::SetMousePosition(int32 x, int32 y) {
    Enqueue([x, y] { QCursor::setPos(x, y); });
}

void DisplayServer::SetCursor(const void* cursor) {
    DisplayCursor shown =
        cursor != nullptr ? *static_cast<const DisplayCursor*>(cursor) : DisplayCursor::Default;
    Enqueue([this, shown] {
        cursor_ = shown;
        Qt::CursorShape shape = shown == DisplayCursor::Hand    ? Qt::PointingHandCursor
                                : shown == DisplayCursor::IBeam ? Qt::IBeamCursor
                                                                : Qt::ArrowCursor;
        for (auto& [id, widget] : widgets_)
            widget->setCursor(shape);
    });
}

void DisplayServer::OpenURL(const std::string& url) {
    Enqueue([url] {
        QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::TolerantMode);
        if (address.isValid())
            QDesktopServices::openUrl(address);
    });
}

std::string DisplayServer::ClipboardText() const {
    std::lock_guard lock(mutex_);
    return clipboard_;
}

void DisplayServer::SetClipboardText(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        clipboard_ = text;
    }
    Enqueue([text] { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); });
}

void DisplayServer::NoteClipboard(const std::string& text) {
    std::lock_guard lock(mutex_);
    clipboard_ = text;
}

void DisplayServer::WithWidget(int32 id, std::function<void(FrameWidget*)> task) {
    Enqueue([this, id, task = std::move(task)] {
        auto it = widgets_.find(id);
        task(it != widgets_.end() ? it->second : nullptr);
    });
}

bool DisplayServer::OutboxPending(int32 id) const {
    auto it = outboxes_.find(id);
    return it != outboxes_.end() && !it->second.empty();
}

FrameWidget* DisplayServer::WidgetForTesting(int32 id) const {
    auto it = widgets_.find(id);
    return it != widgets_.end() ? it->second : nullptr;
}

void DisplayServer::RunOnGuiThread(std::function<void()> task) {
    Enqueue(std::move(task));
}

// Fontconfig keeps what it read of the font configuration until the process ends, and libdbus
// its own state of a bus it could not reach (a system without a session bus, where the desktop's
// notifications are never shown), which the leak checker of sanitized builds would otherwise
// report at every exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
