#include "app/KOrvellApp.h"

int main() {
    auto* app = new KOrvellApp;
    app->Run();
    delete app;
    return 0;
}
