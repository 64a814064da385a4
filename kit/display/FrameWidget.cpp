/*
 * Moves frames one way and events the other. A window's drawing thread fills the shared image,
 * FrameChanged schedules a paint, and paintEvent takes the frame's mutex before ShowFrame puts the
 * image on the screen, either through XcbFramePainter or through QPainter. Desktop events become
 * BMessages posted to the server under this widget's id. Sizes follow a handshake: PostSize sends
 * one, and ResizeHandled must be called before the next can go. The window's extents are one less
 * than Qt's pixel counts, so sizes gain or lose 1 as they cross.
 */
#include "FrameWidget.h"

#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>
#include <QWheelEvent>

#include <app/AppDefs.h>
#include <interface/DisplayProtocol.h>

#include "KeyTranslator.h"
#include "UrgencyHint.h"
#include "XcbFramePainter.h"

namespace {

constexpr QColor kUncovered(216, 216, 216);
// How soon a part that could not be painted while the window drew is painted again.
constexpr int kRetryMilliseconds = 2;

// A pop-up returns early and ignores the other fields of the spec. For the rest,
// CustomizeWindowHint turns off the default title bar buttons, so that just those added below
// appear. A window that can zoom but not resize gets no maximize button.
Qt::WindowFlags FlagsFor(const DisplayWindowSpec& spec) {
    if (spec.popUp)
        return Qt::Popup | Qt::FramelessWindowHint;
    Qt::WindowFlags flags = spec.dialog ? Qt::Dialog : Qt::Window;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (spec.closable)
        flags |= Qt::WindowCloseButtonHint;
    if (spec.minimizable)
        flags |= Qt::WindowMinimizeButtonHint;
    if (spec.zoomable && spec.resizable)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

// The frame is shared with the thread that draws it, so it lives as long as either side holds it.
// The server is a plain pointer and must outlive the widget.
FrameWidget::FrameWidget(DisplayServer* server, int32 id, const DisplayWindowSpec& spec,
                         std::shared_ptr<SharedFrame> frame)
    : QWidget(nullptr, FlagsFor(spec)), server_(server), id_(id), frame_(std::move(frame)) {
    // Qt does not erase the background before a paint, so ShowFrame has to cover every pixel of
    // the region it is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The frame is the window's only full image: on X11 it goes to the screen from where the
    // window draws it, and Qt's backing store, a copy of it, is never made.
    if (XcbFramePainter::Available(this)) {
        paintsNatively_ = true;
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setWindowTitle(QString::fromStdString(spec.title));
    // A rectangle from 0 to 99 has Width() 99 and covers 100 pixels. An empty or inverted
    // rectangle still gives a widget of at least one pixel each way.
    int width = std::max(1, int(spec.frame.Width()) + 1);
    int height = std::max(1, int(spec.frame.Height()) + 1);
    setGeometry(int(spec.frame.left), int(spec.frame.top), width, height);
    if (!spec.resizable)
        setFixedSize(width, height);
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMilliseconds);
    // update() only schedules a paint, so missed_ can be emptied right after it. If the frame is
    // held again when that paint comes, paintEvent collects the region anew and restarts the
    // timer.
    QObject::connect(&retry_, &QTimer::timeout, this, [this] {
        update(missed_);
        missed_ = QRegion();
    });
}

FrameWidget::~FrameWidget() = default;

QPaintEngine* FrameWidget::paintEngine() const {
    return paintsNatively_ ? nullptr : QWidget::paintEngine();
}

// Undoes what the constructor set for native painting. The whole window is scheduled again because
// the paint that found native painting impossible has drawn nothing.
void FrameWidget::StopPaintingNatively() {
    paintsNatively_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    setAttribute(Qt::WA_NoSystemBackground, false);
    update();
}

void FrameWidget::FrameChanged(const QRegion& region) {
    update(region);
}

// The input method is told to query again only while this widget has the focus, since it serves
// the focused object. Its questions then arrive in inputMethodQuery, which reads the state from
// the server and not from this argument.
void FrameWidget::InputStateChanged(const DisplayInputState& state) {
    bool enabled = state.enabled;
    if (testAttribute(Qt::WA_InputMethodEnabled) != enabled)
        setAttribute(Qt::WA_InputMethodEnabled, enabled);
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
}

// The limits are extents like those of the frame, so a minimum width of 99 becomes 100 pixels. The
// clamp keeps the result between 1 and the largest size Qt accepts.
void FrameWidget::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
    auto pixels = [](float v) { return std::clamp(int(v) + 1, 1, QWIDGETSIZE_MAX); };
    setMinimumSize(pixels(minWidth), pixels(minHeight));
    setMaximumSize(pixels(maxWidth), pixels(maxHeight));
}

// The lock is held until ShowFrame returns, so the image can neither change nor be replaced while
// it is read.
void FrameWidget::paintEvent(QPaintEvent* event) {
    // Never waits for the window: while it draws, the screen keeps what it showed, and this
    // part is painted again a moment later.
    std::unique_lock held(frame_->mutex, std::try_to_lock);
    if (!held.owns_lock()) {
        // Missed regions add up. A running timer is left alone, so a stream of paints cannot keep
        // pushing the retry back.
        missed_ += event->region();
        if (!retry_.isActive())
            retry_.start();
        return;
    }
    ShowFrame(event->region());
}

void FrameWidget::ShowFrame(const QRegion& region) {
    const QImage& frame = frame_->image;
    if (paintsNatively_) {
        // The painter is bound to one X window. Qt can give the widget a new native window, and
        // then the old painter's id no longer matches and a new painter is made.
        if (painter_ == nullptr || painter_->Window() != uint32_t(winId()))
            painter_ = XcbFramePainter::Create(this);
        if (painter_ != nullptr) {
            painter_->Put(frame, region, kUncovered);
            return;
        }
        // The window is not of the screen's visual after all.
        StopPaintingNatively();
        return;
    }
    QPainter painter(this);
    // While a resize waits for the window's new frame, the rest shows the window's colour.
    QRegion uncovered = region;
    // With a frame 100 wide in a widget already 120 wide, a full paint draws the first 100 columns
    // from the image and leaves a strip of 20 in uncovered for the fill below.
    for (const QRect& r : region) {
        QRect shown = r & frame.rect();
        if (shown.isEmpty())
            continue;
        painter.drawImage(shown.topLeft(), frame, shown);
        uncovered -= shown;
    }
    for (const QRect& r : uncovered)
        painter.fillRect(r, kUncovered);
}

void FrameWidget::resizeEvent(QResizeEvent*) {
    // One size at a time: while the window lays itself out for one, the desktop's further
    // sizes wait here, and only the latest goes next.
    if (!resizeInFlight_)
        PostSize();
}

// Sends the current size unless it was the last one sent. postedSize_ starts as an invalid QSize,
// so the first real size always differs from it. Both fields are set before the message goes,
// which keeps ResizePending true until the window answers.
void FrameWidget::PostSize() {
    if (size() == postedSize_)
        return;
    postedSize_ = size();
    resizeInFlight_ = true;
    BMessage message(B_WINDOW_RESIZED);
    message.AddFloat("width", float(width() - 1));
    message.AddFloat("height", float(height() - 1));
    message.AddPoint("where", BPoint(float(geometry().x()), float(geometry().y())));
    server_->Post(id_, message, false);
}

// Suppose 100 by 100 was posted and the desktop then went through 120 by 100 to 150 by 100. This
// call posts only 150 by 100. If the size did not change meanwhile, PostSize returns at once and
// nothing is in flight.
void FrameWidget::ResizeHandled() {
    resizeInFlight_ = false;
    PostSize();
}

void FrameWidget::moveEvent(QMoveEvent*) {
    BMessage message(B_WINDOW_MOVED);
    message.AddPoint("where", BPoint(float(geometry().x()), float(geometry().y())));
    server_->Post(id_, message, false);
}

// If this widget is itself the active one there is nobody to give the activation back to, and the
// owner stays null. The owner is a QPointer, so its deletion within the time limit also cancels
// the return.
void FrameWidget::GiveBackActivation(QWidget* active) {
    // Long enough for the platform's activation to come, short enough that the user's own
    // click on the window later is not undone.
    constexpr qint64 kGiveBackWithin = 1000;
    activationOwner_ = active != this ? active : nullptr;
    giveBackUntil_ = QDateTime::currentMSecsSinceEpoch() + kGiveBackWithin;
}

// A duration of 0 keeps Qt's alert going until the window is activated. The urgency hint has no
// such end of its own, so urgent_ reminds changeEvent to clear it.
void FrameWidget::SetUrgent() {
    urgent_ = true;
    QApplication::alert(this, 0);
    UrgencyHint::Set(this, true);
}

// On activation the urgency goes first, then the activation may be handed back, and then the state
// is reported to the server and the window. ActivationChange comes for gaining and for losing the
// activation, so isActiveWindow() tells which.
void FrameWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && urgent_) {
        urgent_ = false;
        UrgencyHint::Set(this, false);
    }
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && activationOwner_ &&
        QDateTime::currentMSecsSinceEpoch() < giveBackUntil_) {
        // The owner is cleared before the call, so one request gives the activation back at most
        // once and an activation change caused by the call finds no owner.
        QPointer<QWidget> owner = std::exchange(activationOwner_, nullptr);
        owner->activateWindow();
    }
    if (event->type() == QEvent::ActivationChange) {
        bool active = isActiveWindow();
        server_->NoteActive(id_, active);
        BMessage message(B_WINDOW_ACTIVATED);
        message.AddBool("active", active);
        server_->Post(id_, message, false);
    } else if (event->type() == QEvent::WindowStateChange) {
        bool minimized = windowState() & Qt::WindowMinimized;
        // WindowStateChange also comes for maximizing and full screen. Comparing with the last
        // known value posts B_MINIMIZE only when the minimized state itself changed.
        if (minimized != minimized_) {
            minimized_ = minimized;
            BMessage message(B_MINIMIZE);
            message.AddBool("minimize", minimized);
            server_->Post(id_, message, false);
        }
    }
    QWidget::changeEvent(event);
}

void FrameWidget::closeEvent(QCloseEvent* event) {
    // The window decides; it goes away when its loop ends.
    event->ignore();
    server_->Post(id_, BMessage(B_QUIT_REQUESTED), false);
}

// The modifiers are noted even when no message results, since pressing Shift alone changes the
// state but sends no key. The event is accepted in either case, so Qt does not offer it to anyone
// else.
void FrameWidget::Key(QKeyEvent* event, bool down) {
    uint32 modifiers = 0;
    std::optional<BMessage> message = KeyTranslator::KeyMessage(*event, down, &modifiers);
    server_->NoteModifiers(modifiers);
    if (message)
        server_->Post(id_, *message, true);
    event->accept();
}

void FrameWidget::keyPressEvent(QKeyEvent* event) {
    Key(event, true);
}

void FrameWidget::keyReleaseEvent(QKeyEvent* event) {
    Key(event, false);
}

// Three quick presses in one place give clicks 1, 2 and 3. Time and distance are measured from the
// previous press, not the first, so a long series may drift. Another button, a pause or a larger
// move starts again at 1.
void FrameWidget::Press(QMouseEvent* event) {
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    QPoint where = event->position().toPoint();
    int distance = QGuiApplication::styleHints()->startDragDistance();
    bool again =
        event->button() == lastPressButton_ &&
        now - lastPressTime_ <= QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (where - lastPressPosition_).manhattanLength() <= distance;
    clicks_ = again ? clicks_ + 1 : 1;
    lastPressTime_ = now;
    lastPressPosition_ = where;
    lastPressButton_ = event->button();
    server_->Post(id_, KeyTranslator::MouseMessage(B_MOUSE_DOWN, *event, clicks_), false);
}

void FrameWidget::mousePressEvent(QMouseEvent* event) {
    Press(event);
}

// Qt delivers the second press of a quick pair here instead of to mousePressEvent. Without this
// the window would miss that press and the count would be wrong.
void FrameWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    Press(event);
}

void FrameWidget::mouseReleaseEvent(QMouseEvent* event) {
    server_->Post(id_, KeyTranslator::MouseMessage(B_MOUSE_UP, *event, 0), false);
}

void FrameWidget::mouseMoveEvent(QMouseEvent* event) {
    server_->Post(id_, KeyTranslator::MouseMessage(B_MOUSE_MOVED, *event, 0), false);
}

// A leave event carries no position, so the cursor's global position is mapped into the widget and
// may lie outside it. "exited" sets this message apart from an ordinary move.
void FrameWidget::leaveEvent(QEvent*) {
    BMessage message(B_MOUSE_MOVED);
    QPoint where = mapFromGlobal(QCursor::pos());
    message.AddPoint("where", BPoint(float(where.x()), float(where.y())));
    message.AddBool("exited", true);
    server_->Post(id_, message, false);
}

void FrameWidget::wheelEvent(QWheelEvent* event) {
    server_->Post(id_, KeyTranslator::WheelMessage(*event), false);
    event->accept();
}

void FrameWidget::inputMethodEvent(QInputMethodEvent* event) {
    server_->Post(id_, KeyTranslator::InputMethodMessage(*event, server_->InputState(id_)), true);
    event->accept();
}

QVariant FrameWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    DisplayInputState state = server_->InputState(id_);
    QString surrounding = QString::fromStdString(state.surrounding);
    // Qt counts in UTF-16 units while the state holds byte offsets, so the bytes before the offset
    // are decoded and measured. In "aéb" a cursor at byte 3 is position 2, because é takes two
    // bytes but one unit. A negative offset counts as 0.
    auto position = [&](int32 bytes) {
        return int(
            QString::fromStdString(state.surrounding.substr(0, size_t(std::max(bytes, 0)))).size());
    };
    switch (query) {
    case Qt::ImEnabled:
        return state.enabled;
    case Qt::ImCursorRectangle:
        return QRect(int(state.caret.left), int(state.caret.top), int(state.caret.Width()) + 1,
                     int(state.caret.Height()) + 1);
    case Qt::ImSurroundingText:
        return surrounding;
    case Qt::ImCursorPosition:
        return position(state.cursor);
    case Qt::ImAnchorPosition:
        return position(state.anchor);
    case Qt::ImCurrentSelection:
        // The anchor may lie on either side of the cursor, so the selection starts at the smaller
        // offset. When the two are equal the result is an empty string.
        return QString::fromStdString(
            state.surrounding.substr(size_t(std::min(state.cursor, state.anchor)),
                                     size_t(std::abs(state.cursor - state.anchor))));
    case Qt::ImHints:
        return int(Qt::ImhNone);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

bool FrameWidget::focusNextPrevChild(bool) {
    // Tab is the program's key, not the desktop's focus chain.
    return false;
}
