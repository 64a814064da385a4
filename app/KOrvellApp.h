// The application object: owns the connection list, makes the private window, quits the
// program when its last connection has gone.
#pragma once

#include <app/Application.h>

class KOrvellApp : public BApplication {
public:
    KOrvellApp();
    ~KOrvellApp() override;

    void ReadyToRun() override;
};
