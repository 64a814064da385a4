#include "app/KOrvellApp.h"

#include "app/ProgramInfo.h"

KOrvellApp::KOrvellApp() : BApplication(kProgramSignature) {}

KOrvellApp::~KOrvellApp() = default;

void KOrvellApp::ReadyToRun() {
    // The windows and the connection arrive with their own libraries; until then the
    // application starts and quits cleanly.
    PostMessage(B_QUIT_REQUESTED);
}
