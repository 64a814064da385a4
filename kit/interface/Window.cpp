#include <interface/Window.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <malloc.h>

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>
#include <interface/View.h>

#include "DisplayProtocol.h"
#include "FontSetup.h"
#include "FontThread.h"
#include "WindowCanvas.h"

namespace {

// Asks the window to draw what is invalid and publish the frame.
constexpr uint32 kUpdateMessage = FourCC("_UPD");
// Comes from the display when the next frame is due after one was put off.
constexpr uint32 kFrameDueMessage = FourCC("_FRD");
// Frames come no faster than a screen shows them: a burst of changes costs one frame a refresh,
// however many changes it has.
constexpr bigtime_t kFrameInterval = 1000000 / 60;
// A frame this close to due is drawn now: lines come in batches about a frame apart, and a
// timer for the rest of the interval would cost a wake-up of its own for every batch.
constexpr bigtime_t kFrameSlack = kFrameInterval / 4;
// A burst: this many messages since the last time the window's queue was found empty.
constexpr int64 kBurstMessages = 10000;

// The display server opens with the application object, on the main thread; the fonts become
// the desktop's right after.
class InterfaceDisplayHost final : public BDisplayHost {
public:
    void OpenDisplay() override {
        display_link().OpenDisplay();
        setup_desktop_fonts();
    }
    void RunDisplay() override {
        display_link().RunDisplay();
        // No window is left to ask for fonts; the font thread lets go of them while Qt is
        // still whole.
        FontThread::Stop();
    }
    void StopDisplay() override { display_link().StopDisplay(); }
    void SetCursor(const void* cursor) override { display_link().SetCursor(cursor); }
};

InterfaceDisplayHost gHost;
// Any program that makes windows links this file, and with it the display server.
const bool gHostInstalled = (BApplication::SetDisplayHost(&gHost), true);

// Beyond this many separate invalid rectangles, they are drawn as one.
constexpr size_t kDirtyRectLimit = 8;

constexpr uint32 kShortcutModifiers = B_COMMAND_KEY | B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;

float Area(BRect r) {
    return (r.Width() + 1) * (r.Height() + 1);
}

// Two rectangles that cover no more together than apart (they touch or overlap, edge to edge):
// the strips of lines that come one after another in a view make one rectangle.
bool MergesWith(BRect a, BRect b) {
    return Area(a | b) <= Area(a) + Area(b);
}

uint32 LowerKey(uint32 key) {
    return key < 0x80 ? uint32(std::tolower(int(key))) : key;
}

window_look LookOf(window_type type) {
    switch (type) {
    case B_MODAL_WINDOW:
        return B_MODAL_WINDOW_LOOK;
    case B_DOCUMENT_WINDOW:
        return B_DOCUMENT_WINDOW_LOOK;
    case B_BORDERED_WINDOW:
        return B_BORDERED_WINDOW_LOOK;
    case B_FLOATING_WINDOW:
        return B_FLOATING_WINDOW_LOOK;
    default:
        return B_TITLED_WINDOW_LOOK;
    }
}

window_feel FeelOf(window_type type) {
    switch (type) {
    case B_MODAL_WINDOW:
        return B_MODAL_APP_WINDOW_FEEL;
    case B_FLOATING_WINDOW:
        return B_FLOATING_APP_WINDOW_FEEL;
    default:
        return B_NORMAL_WINDOW_FEEL;
    }
}

} // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32)
    : BLooper(title) {
    Init(frame, title, LookOf(type), FeelOf(type), flags);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32)
    : BLooper(title) {
    Init(frame, title, look, feel, flags);
}

void BWindow::Init(BRect frame, const char* title, window_look look, window_feel feel,
                   uint32 flags) {
    (void)gHostInstalled;
    look_ = look;
    feel_ = feel;
    flags_ = flags;
    frame_ = frame;
    title_ = title != nullptr ? title : "";
    canvas_ = std::make_unique<WindowCanvas>();
    top_ = std::make_unique<BView>(Bounds(), "top view", B_FOLLOW_ALL, B_WILL_DRAW);
    top_->SetViewColor(216, 216, 216);
    top_->AttachTo(this);
    InstallDefaultShortcuts();

    DisplayWindowSpec spec;
    spec.frame = frame;
    spec.title = title_;
    spec.closable = !(flags & B_NOT_CLOSABLE);
    spec.minimizable = !(flags & B_NOT_MINIMIZABLE);
    spec.zoomable = !(flags & B_NOT_ZOOMABLE);
    spec.resizable = !(flags & B_NOT_RESIZABLE);
    spec.dialog = look == B_MODAL_WINDOW_LOOK || feel == B_MODAL_APP_WINDOW_FEEL ||
                  feel == B_MODAL_ALL_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL;
    spec.popUp = look == B_NO_BORDER_WINDOW_LOOK;
    displayId_ = display_link().CreateWindow(this, spec, canvas_->Frame());
    if (be_app != nullptr)
        be_app->RegisterWindow(this, this);
}

BWindow::~BWindow() {
    if (be_app != nullptr)
        be_app->UnregisterWindow(this);
    keyMenuBar_ = nullptr;
    // The views go first, while the window they belong to is still whole.
    top_.reset();
    display_link().DestroyWindow(displayId_);
}

void BWindow::LoopEnded() {
    if (be_app != nullptr)
        be_app->UnregisterWindow(this);
    BLooper::LoopEnded();
}

void BWindow::InstallDefaultShortcuts() {
    struct Default {
        char key;
        uint32 what;
    };
    static constexpr Default kDefaults[] = {
        {'x', B_CUT}, {'c', B_COPY}, {'v', B_PASTE}, {'a', B_SELECT_ALL}, {'z', B_UNDO},
    };
    for (const Default& d : kDefaults) {
        BMessage message(d.what);
        shortcuts_.push_back(
            {uint32(d.key), B_COMMAND_KEY, std::make_unique<BMessage>(message), nullptr});
    }
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message) {
    AddShortcut(key, modifiers, message, this);
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target) {
    AssertLocked();
    if (message == nullptr)
        return;
    RemoveShortcut(key, modifiers);
    shortcuts_.push_back({LowerKey(key), (modifiers | B_COMMAND_KEY) & kShortcutModifiers,
                          std::unique_ptr<BMessage>(message), target});
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers) {
    AssertLocked();
    uint32 k = LowerKey(key);
    uint32 m = (modifiers | B_COMMAND_KEY) & kShortcutModifiers;
    shortcuts_.erase(
        std::remove_if(shortcuts_.begin(), shortcuts_.end(),
                       [&](const Shortcut& s) { return s.key == k && s.modifiers == m; }),
        shortcuts_.end());
}

BHandler* BWindow::ResolvePreferredHandler() {
    if (focus_ != nullptr)
        return focus_;
    return BLooper::ResolvePreferredHandler();
}

// Messages.

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    handledSinceTrim_++;
    switch (message->what) {
    case kUpdateMessage:
        updatePosted_ = false;
        RenderWhenDue();
        ReturnBurstMemory();
        return;
    case kFrameDueMessage:
        frameDueAsked_ = false;
        Render();
        ReturnBurstMemory();
        return;
    case B_KEY_DOWN:
        inputSinceFrame_ = true;
        HandleKey(message, handler, true);
        return;
    case B_KEY_UP:
        HandleKey(message, handler, false);
        return;
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
        HandleMouse(message);
        // A held button may need pulses (a drag past the edge, a held arrow).
        UpdatePulse();
        return;
    case B_MOUSE_MOVED:
        HandleMouse(message);
        return;
    case B_MOUSE_WHEEL_CHANGED:
        HandleWheel(message);
        return;
    case B_WINDOW_RESIZED:
        HandleResized(message);
        display_link().ResizeHandled(displayId_);
        return;
    case B_WINDOW_MOVED:
        HandleMoved(message);
        return;
    case B_WINDOW_ACTIVATED:
        HandleActivated(message);
        return;
    case B_MINIMIZE: {
        bool minimize = message->GetBool("minimize", true);
        if (minimize != minimized_.load())
            Minimize(minimize);
        return;
    }
    case B_PULSE:
        HandlePulse();
        return;
    case B_INPUT_METHOD_EVENT:
        inputSinceFrame_ = true;
        if (handler == this)
            handler = focus_;
        if (handler != nullptr)
            handler->MessageReceived(message);
        return;
    default:
        BLooper::DispatchMessage(message, handler);
        return;
    }
}

void BWindow::MessageReceived(BMessage* message) {
    BLooper::MessageReceived(message);
}

bool BWindow::HandleShortcut(BMessage* message) {
    int32 modifiers = message->GetInt32("modifiers", 0);
    if (!(uint32(modifiers) & B_COMMAND_KEY))
        return false;
    int32 raw = message->GetInt32("raw_char", 0);
    if (raw == 0) {
        int8 byte = 0;
        message->FindInt8("byte", &byte);
        raw = uint8(byte);
    }
    uint32 key = LowerKey(uint32(raw));
    uint32 mods = uint32(modifiers) & kShortcutModifiers;
    if (keyMenuBar_ != nullptr && keyMenuBar_->InvokeShortcut(key, mods))
        return true;
    for (const Shortcut& s : shortcuts_) {
        if (s.key != key || s.modifiers != mods)
            continue;
        BHandler* target = s.target != nullptr ? s.target : focus_;
        if (target == nullptr)
            target = this;
        BMessage copy(*s.message);
        PostMessage(&copy, target);
        return true;
    }
    return false;
}

void BWindow::HandleKey(BMessage* message, BHandler* handler, bool down) {
    if (down && HandleShortcut(message))
        return;
    BView* target = nullptr;
    if (handler != nullptr && handler != this) {
        target = dynamic_cast<BView*>(handler);
        if (target == nullptr) {
            handler->MessageReceived(message);
            return;
        }
    } else {
        target = focus_;
    }
    if (target == nullptr)
        return;
    std::string bytes;
    if (message->FindString("bytes", &bytes) != B_OK) {
        int8 byte = 0;
        for (int32 i = 0; message->FindInt8("byte", i, &byte) == B_OK; i++)
            bytes.push_back(char(byte));
    }
    if (down)
        target->KeyDown(bytes.c_str(), int32(bytes.size()));
    else
        target->KeyUp(bytes.c_str(), int32(bytes.size()));
}

void BWindow::HandleMouse(BMessage* message) {
    BPoint where;
    if (message->FindPoint("where", &where) != B_OK)
        return;
    BView* under = FindView(where);
    if (under == top_.get())
        under = nullptr;
    switch (message->what) {
    case B_MOUSE_DOWN:
        mouseButtons_ = uint32(message->GetInt32("buttons", B_PRIMARY_MOUSE_BUTTON));
        mouseView_ = under;
        if (under != nullptr)
            under->MouseDown(under->ConvertFromWindow(where));
        break;
    case B_MOUSE_UP: {
        BView* target = mouseView_ != nullptr ? mouseView_ : under;
        mouseView_ = nullptr;
        mouseButtons_ = 0;
        if (target != nullptr)
            target->MouseUp(target->ConvertFromWindow(where));
        break;
    }
    case B_MOUSE_MOVED: {
        bool exited = message->GetBool("exited", false);
        if (exited)
            under = nullptr;
        if (hoverView_ != under) {
            if (hoverView_ != nullptr && hoverView_ != mouseView_)
                hoverView_->MouseMoved(hoverView_->ConvertFromWindow(where), B_EXITED_VIEW,
                                       nullptr);
            hoverView_ = under;
            if (under != nullptr && under != mouseView_)
                under->MouseMoved(under->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
        } else if (under != nullptr && under != mouseView_) {
            under->MouseMoved(under->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
        }
        if (mouseView_ != nullptr) {
            uint32 transit = mouseView_ == under ? B_INSIDE_VIEW : B_OUTSIDE_VIEW;
            mouseView_->MouseMoved(mouseView_->ConvertFromWindow(where), transit, nullptr);
        }
        break;
    }
    default:
        break;
    }
}

void BWindow::HandleWheel(BMessage* message) {
    BPoint where;
    BView* target = message->FindPoint("where", &where) == B_OK ? FindView(where) : focus_;
    if (target == nullptr || target == top_.get())
        target = focus_;
    if (target != nullptr)
        target->MessageReceived(message);
}

void BWindow::HandleResized(BMessage* message) {
    float width = 0;
    float height = 0;
    if (message->FindFloat("width", &width) != B_OK ||
        message->FindFloat("height", &height) != B_OK)
        return;
    BRect frame = Frame();
    BPoint where;
    if (message->FindPoint("where", &where) == B_OK)
        frame.OffsetTo(where);
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    ApplyFrame(frame, false);
}

void BWindow::HandleMoved(BMessage* message) {
    BPoint where;
    if (message->FindPoint("where", &where) != B_OK)
        return;
    BRect frame = Frame();
    frame.OffsetTo(where);
    ApplyFrame(frame, false);
}

void BWindow::HandleActivated(BMessage* message) {
    bool active = message->GetBool("active", false);
    if (active == active_.load())
        return;
    active_ = active;
    WindowActivated(active);
    ForEachView(top_.get(), [&](BView* view) { view->WindowActivated(active); });
}

void BWindow::HandlePulse() {
    std::vector<BView*> views;
    ForEachView(top_.get(), [&](BView* view) {
        if (view->Flags() & B_PULSE_NEEDED)
            views.push_back(view);
    });
    for (BView* view : views)
        if (view->Window() == this)
            view->Pulse();
}

void BWindow::ForEachView(BView* view, const std::function<void(BView*)>& f) {
    if (view == nullptr)
        return;
    f(view);
    for (int32 i = 0; i < view->CountChildren(); i++)
        ForEachView(view->ChildAt(i), f);
}

namespace {

// The kit's own views that pulse do something in Pulse only while a button is held.
bool PulsesOnlyWhilePressed(const BView* view) {
    return dynamic_cast<const BTextView*>(view) != nullptr ||
           dynamic_cast<const BScrollBar*>(view) != nullptr;
}

} // namespace

bool BWindow::PulseWanted(const BView* view) const {
    if ((view->Flags() & B_PULSE_NEEDED) && (mouseButtons_ != 0 || !PulsesOnlyWhilePressed(view)))
        return true;
    for (int32 i = 0; i < view->CountChildren(); i++)
        if (PulseWanted(view->ChildAt(i)))
            return true;
    return false;
}

void BWindow::UpdatePulse() {
    bool wanted = pulseRate_ > 0 && shown_.load() && top_ != nullptr && PulseWanted(top_.get());
    bigtime_t rate = wanted ? pulseRate_ : 0;
    if (rate == pulseRunning_)
        return;
    pulseRunning_ = rate;
    // A timer of the window's own loop: nothing wakes while no view needs a pulse.
    pulse_.reset();
    if (rate > 0)
        pulse_ = std::make_unique<BMessageRunner>(BMessenger(this), BMessage(B_PULSE), rate, -1);
}

void BWindow::SetPulseRate(bigtime_t rate) {
    pulseRate_ = std::max<bigtime_t>(rate, 0);
    UpdatePulse();
}

// Showing and the frame.

bool BWindow::Show() {
    return ShowFirstTime(true);
}

bool BWindow::ShowInactive() {
    return ShowFirstTime(false);
}

void BWindow::SetUrgent(bool urgent) {
    display_link().SetUrgent(displayId_, urgent);
}

bool BWindow::ShowFirstTime(bool activate) {
    AssertLocked();
    bool first = !everShown_;
    everShown_ = true;
    shown_ = true;
    top_->Invalidate();
    UpdatePulse();
    // Once the loop runs, the window may go at any moment: only the id is used after it.
    int32 id = displayId_;
    if (first && !IsRunning() && Run() < 0) {
        // Nothing would ever draw or answer a window without its thread: it is not shown, and
        // goes here and now.
        Quit();
        return false;
    }
    if (first && !activate)
        display_link().ShowWindowInactive(id);
    else
        display_link().ShowWindow(id, true);
    return true;
}

void BWindow::Hide() {
    AssertLocked();
    shown_ = false;
    UpdatePulse();
    display_link().ShowWindow(displayId_, false);
}

bool BWindow::IsHidden() const {
    return !shown_.load();
}

bool BWindow::IsMinimized() const {
    return minimized_.load();
}

void BWindow::Minimize(bool minimize) {
    AssertLocked();
    minimized_ = minimize;
    display_link().MinimizeWindow(displayId_, minimize);
}

void BWindow::Activate(bool active) {
    AssertLocked();
    if (!active)
        return;
    minimized_ = false;
    display_link().ActivateWindow(displayId_);
}

bool BWindow::IsActive() const {
    return active_.load();
}

bool BWindow::IsFront() const {
    return display_link().FrontWindow() == displayId_;
}

BRect BWindow::Frame() const {
    std::lock_guard lock(stateMutex_);
    return frame_;
}

BRect BWindow::Bounds() const {
    BRect frame = Frame();
    return BRect(0, 0, frame.Width(), frame.Height());
}

void BWindow::ApplyFrame(BRect frame, bool tellDisplay) {
    BRect old = Frame();
    {
        std::lock_guard lock(stateMutex_);
        frame_ = frame;
    }
    if (tellDisplay)
        display_link().SetWindowFrame(displayId_, frame);
    float dw = frame.Width() - old.Width();
    float dh = frame.Height() - old.Height();
    if (dw != 0 || dh != 0) {
        top_->frame_ = BRect(0, 0, frame.Width(), frame.Height());
        for (int32 i = 0; i < top_->CountChildren(); i++)
            top_->ChildAt(i)->ParentResized(dw, dh);
        top_->Invalidate();
        FrameResized(frame.Width(), frame.Height());
    }
    if (frame.LeftTop() != old.LeftTop())
        FrameMoved(frame.LeftTop());
}

void BWindow::MoveBy(float dx, float dy) {
    AssertLocked();
    BRect frame = Frame();
    frame.OffsetBy(dx, dy);
    ApplyFrame(frame, true);
}

void BWindow::MoveTo(BPoint where) {
    AssertLocked();
    BRect frame = Frame();
    frame.OffsetTo(where);
    ApplyFrame(frame, true);
}

void BWindow::ResizeBy(float dx, float dy) {
    AssertLocked();
    BRect frame = Frame();
    frame.right += dx;
    frame.bottom += dy;
    ApplyFrame(frame, true);
}

void BWindow::ResizeTo(float width, float height) {
    AssertLocked();
    BRect frame = Frame();
    frame.right = frame.left + width;
    frame.bottom = frame.top + height;
    ApplyFrame(frame, true);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
    AssertLocked();
    display_link().SetSizeLimits(displayId_, minWidth, maxWidth, minHeight, maxHeight);
}

void BWindow::SetTitle(const char* title) {
    AssertLocked();
    {
        std::lock_guard lock(stateMutex_);
        title_ = title != nullptr ? title : "";
    }
    SetName(title);
    display_link().SetWindowTitle(displayId_, title != nullptr ? title : "");
}

const char* BWindow::Title() const {
    std::lock_guard lock(stateMutex_);
    return title_.c_str();
}

// The view tree.

void BWindow::AddChild(BView* child, BView* before) {
    AssertLocked();
    top_->AddChild(child, before);
    UpdatePulse();
}

bool BWindow::RemoveChild(BView* child) {
    AssertLocked();
    bool removed = top_->RemoveChild(child);
    UpdatePulse();
    return removed;
}

int32 BWindow::CountChildren() const {
    return top_->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const {
    return top_->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const {
    for (int32 i = 0; i < top_->CountChildren(); i++)
        if (BView* found = top_->ChildAt(i)->FindView(name))
            return found;
    return nullptr;
}

BView* BWindow::FindView(BPoint where) const {
    // The deepest visible view whose frame holds the point; later children lie on top.
    BView* view = top_.get();
    BPoint local = where;
    while (true) {
        BView* hit = nullptr;
        for (int32 i = view->CountChildren() - 1; i >= 0; i--) {
            BView* child = view->ChildAt(i);
            if (!child->hidden_ && child->Frame().Contains(local)) {
                hit = child;
                break;
            }
        }
        if (hit == nullptr)
            return view;
        local = hit->ConvertFromParent(local);
        view = hit;
    }
}

void BWindow::SetFocus(BView* view, bool focus) {
    if (focus) {
        if (focus_ == view)
            return;
        BView* old = focus_;
        focus_ = view;
        if (old != nullptr)
            old->MakeFocus(false);
    } else if (focus_ == view) {
        focus_ = nullptr;
    }
    RequestUpdate();
}

void BWindow::ViewDetached(BView* view) {
    if (focus_ == view)
        focus_ = nullptr;
    if (mouseView_ == view)
        mouseView_ = nullptr;
    if (hoverView_ == view)
        hoverView_ = nullptr;
    if (keyMenuBar_ == view)
        keyMenuBar_ = nullptr;
}

// Drawing.

void BWindow::InvalidateWindowRect(BRect rect) {
    if (!rect.IsValid())
        return;
    RequestUpdate();
    // A few separate rectangles, so that a strip of one view and a strip of another do not
    // add up to everything between them.
    for (const BRect& r : dirty_)
        if (r.Contains(rect))
            return;
    // Whatever the new one covers or lines up with becomes part of it; the result may line up
    // with others in turn.
    for (bool grown = true; grown;) {
        grown = false;
        for (auto r = dirty_.begin(); r != dirty_.end(); ++r) {
            if (rect.Contains(*r) || MergesWith(rect, *r)) {
                rect = rect | *r;
                dirty_.erase(r);
                grown = true;
                break;
            }
        }
    }
    dirty_.push_back(rect);
    if (dirty_.size() > kDirtyRectLimit) {
        BRect all = dirty_[0];
        for (const BRect& r : dirty_)
            all = all | r;
        dirty_.assign(1, all);
    }
}

void BWindow::RequestUpdate() {
    if (updatePosted_)
        return;
    updatePosted_ = true;
    // A looper's post to itself, or by a thread that holds its lock, never waits.
    PostMessage(kUpdateMessage);
}

void BWindow::ScrollViewBits(BView* view, float dx, float dy) {
    BRect visible = view->VisibleWindowRect();
    if (!visible.IsValid())
        return;
    bool whole = dx != float(int(dx)) || dy != float(int(dy));
    if (!rendered_ || whole || std::abs(dx) > visible.Width() || std::abs(dy) > visible.Height()) {
        InvalidateWindowRect(visible);
        return;
    }
    // The pixels move when the frame is drawn, once for all the scrolls before it.
    if (!pendingScrolls_.empty() && pendingScrolls_.back().rect == visible) {
        pendingScrolls_.back().dx += int(dx);
        pendingScrolls_.back().dy += int(dy);
    } else {
        pendingScrolls_.push_back({visible, int(dx), int(dy)});
    }
    // What was waiting to be drawn inside the view moved with its pixels.
    std::vector<BRect> moved;
    for (const BRect& r : dirty_)
        if (r.Intersects(visible))
            moved.push_back((r & visible).OffsetByCopy(-dx, -dy) & visible);
    for (const BRect& r : moved)
        InvalidateWindowRect(r);
    // What scrolled into view is drawn anew.
    if (dy > 0)
        InvalidateWindowRect(
            BRect(visible.left, visible.bottom - dy + 1, visible.right, visible.bottom));
    else if (dy < 0)
        InvalidateWindowRect(BRect(visible.left, visible.top, visible.right, visible.top - dy - 1));
    if (dx > 0)
        InvalidateWindowRect(
            BRect(visible.right - dx + 1, visible.top, visible.right, visible.bottom));
    else if (dx < 0)
        InvalidateWindowRect(
            BRect(visible.left, visible.top, visible.left - dx - 1, visible.bottom));
    RequestUpdate();
}

void BWindow::UpdateIfNeeded() {
    if (!IsLocked())
        return;
    Render();
}

void BWindow::RenderWhenDue() {
    // Frames come at most at the display's rate, so that a flood of lines costs a frame per
    // refresh, not one per line; what the user types is shown at once.
    bigtime_t wait = lastFrame_ + kFrameInterval - system_time();
    if (wait <= kFrameSlack || inputSinceFrame_) {
        Render();
    } else if (!frameDueAsked_) {
        // A timed message of the window's own loop: the display's thread has no part in it.
        const BMessage due(kFrameDueMessage);
        frameDueAsked_ = BMessageRunner::StartSending(BMessenger(this), &due, wait, 1) == B_OK;
    }
}

void BWindow::ReturnBurstMemory() {
    // Messages queued for a window in a burst are freed when handled, but glibc's allocator
    // keeps their pages; once the queue is empty again, they go back to the system. (The
    // program's own allocator returns idle pages by itself; this then does nothing.)
    if (handledSinceTrim_ < kBurstMessages || CountQueuedMessages() > 0)
        return;
    handledSinceTrim_ = 0;
    malloc_trim(0);
}

void BWindow::ApplyPendingScrolls() {
    // Scrolled by a whole view or more: what it shows is all invalid already.
    std::erase_if(pendingScrolls_, [](const PendingScroll& scroll) {
        return std::abs(scroll.dx) > scroll.rect.Width() ||
               std::abs(scroll.dy) > scroll.rect.Height();
    });
    for (const PendingScroll& scroll : pendingScrolls_)
        canvas_->Scroll(scroll.rect, -scroll.dx, -scroll.dy);
}

void BWindow::Render() {
    if (shown_.load()) {
        BRect bounds = Bounds();
        // What this frame moves and changes, for the display server to show.
        std::vector<DisplayLink::FrameScroll> moved;
        std::vector<BRect> changed;
        {
            std::unique_lock held = canvas_->Hold();
            if (canvas_->Resize(int(bounds.Width()) + 1, int(bounds.Height()) + 1) || !rendered_)
                dirty_.assign(1, bounds);
            else
                ApplyPendingScrolls();
            for (const PendingScroll& scroll : pendingScrolls_)
                moved.push_back({scroll.rect, -scroll.dx, -scroll.dy});
            pendingScrolls_.clear();
            if (!dirty_.empty()) {
                std::vector<BRect> dirty;
                dirty.swap(dirty_);
                canvas_->Begin();
                for (const BRect& r : dirty) {
                    top_->Render(canvas_.get(), r & bounds);
                    changed.push_back(r & bounds);
                }
                canvas_->End();
                rendered_ = true;
            }
        }
        inputSinceFrame_ = false;
        if (!moved.empty()) {
            lastFrame_ = system_time();
            display_link().PublishScrolledFrame(displayId_, moved, changed);
        } else if (!changed.empty()) {
            lastFrame_ = system_time();
            display_link().PublishFrame(displayId_, changed);
        }
    }
    PublishInputState();
}

void BWindow::PublishInputState() {
    DisplayInputState state;
    if (auto* text = dynamic_cast<BTextView*>(focus_))
        text->FillInputState(&state);
    display_link().SetInputState(displayId_, state);
}

void BWindow::Quit() {
    display_link().ShowWindow(displayId_, false);
    BLooper::Quit();
}
