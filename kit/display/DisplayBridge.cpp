#include "DisplayBridge.h"

#include "DisplayServer.h"

const QEvent::Type DisplayBridge::kWake = QEvent::Type(QEvent::registerEventType());

bool DisplayBridge::event(QEvent* event) {
    if (event->type() == kWake) {
        server_->DrainCommands();
        return true;
    }
    return QObject::event(event);
}
