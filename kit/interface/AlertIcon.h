// The picture at the side of an alert: information, idea, warning or stop.
#pragma once

#include <interface/Alert.h>
#include <interface/View.h>

class AlertIcon : public BView {
public:
    AlertIcon(BRect frame, alert_type type);
    void Draw(BRect updateRect) override;

private:
    alert_type type_;
};
