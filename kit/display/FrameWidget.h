// The real top-level window of one BWindow: shows the frames the window publishes and turns
// the desktop's events into messages for it.
#pragma once

#include <memory>

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <support/SupportDefs.h>

#include "DisplayServer.h"

class XcbFramePainter;

class FrameWidget final : public QWidget {
public:
    FrameWidget(DisplayServer* server, int32 id, const DisplayWindowSpec& spec,
                std::shared_ptr<SharedFrame> frame);
    ~FrameWidget() override;

    int32 Id() const { return id_; }
    // The window has drawn these parts of its frame anew.
    void FrameChanged(const QRegion& region);
    void InputStateChanged(const DisplayInputState& state);
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    // The window has laid itself out for the last size it was sent.
    void ResizeHandled();
    // Whether a size is on its way to the window or held back until it has handled the last.
    bool ResizePending() const { return resizeInFlight_ || size() != postedSize_; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Shown without taking the activation: a platform that activates whatever it maps (Qt's
    // offscreen one does) soon after it does is made to give it back to this widget.
    void GiveBackActivation(QWidget* active);
    // Asks the desktop for the user's attention (Qt's alert and the urgency hint), until the
    // window is activated.
    void SetUrgent();
    // Painted natively there is no paint engine: Qt keeps no backing store for the window.
    QPaintEngine* paintEngine() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Key(QKeyEvent* event, bool down);
    void PostSize();
    void Press(QMouseEvent* event);
    // Shows the parts of the frame in the region, where the frame covers them, and the
    // uncovered colour elsewhere. The caller holds the frame.
    void ShowFrame(const QRegion& region);
    // Paints through Qt from now on.
    void StopPaintingNatively();

    DisplayServer* server_;
    int32 id_;
    std::shared_ptr<SharedFrame> frame_;
    // Whether the frame goes to the screen by the X protocol's own image request, with no
    // image of Qt's in between (XcbFramePainter).
    bool paintsNatively_ = false;
    // Made at the first paint, when the X window exists.
    std::unique_ptr<XcbFramePainter> painter_;
    // What could not be shown while the window was drawing, shown a moment later.
    QRegion missed_;
    QTimer retry_;
    bool minimized_ = false;
    QSize postedSize_;
    bool resizeInFlight_ = false;
    // Counting clicks: a press soon after the last one, near it, is one click more.
    qint64 lastPressTime_ = 0;
    QPoint lastPressPosition_;
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
    int32 clicks_ = 0;
    // GiveBackActivation's window, and until when an activation goes back to it.
    QPointer<QWidget> activationOwner_;
    qint64 giveBackUntil_ = 0;
    bool urgent_ = false;
};
