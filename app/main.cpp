// The program entry. `--version` and `--help` answer and exit; without an argument the program
// opens its windows; anything else is a usage error.
#include <cstdio>
#include <span>
#include <string_view>

#include "app/KOrvellApp.h"
#include "config/Localized.h"
#include "config/ProgramInfo.h"

namespace {

// Differs from the 1 that AnswerOption returns when its output cannot be written.
constexpr int kUsageError = 2;

constexpr const char* kHelp =
    "Usage: orvellan [--help | --version]\n"
    "A graphical IRC client for Japanese-speaking users.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Without an option the program opens its window. It reads its settings from\n"
    "$XDG_CONFIG_HOME/Brannoch/Orvellan.conf, or ~/.config/Brannoch/Orvellan.conf when\n"
    "XDG_CONFIG_HOME is unset. See orvellan(1).\n";

void PrintVersion() {
    std::printf("%s %s\n", kProgramName.c_str(), kReleaseVersion);
}

void PrintHelp() {
    std::fputs(kHelp, stdout);
}

struct Option {
    std::string_view name;
    void (*print)();
};

// kHelp is written by hand, so a new entry here needs its line there too.
constexpr Option kOptions[] = {
    {"--version", PrintVersion},
    {"--help", PrintHelp},
};

const Option* FindOption(std::string_view name) {
    for (const Option& option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

int UsageError(const char* what, std::string_view argument) {
    // A string_view need not end in a null, so the precision limits the print; printf takes it as
    // an int.
    std::fprintf(stderr, "orvellan: %s '%.*s'\nTry 'orvellan --help' for more information.\n", what,
                 static_cast<int>(argument.size()), argument.data());
    return kUsageError;
}

// An option stands alone; its answer counts only once it has reached standard output.
int AnswerOption(std::span<char*> arguments) {
    // Needs at least one argument, which main's argc check ensures.
    const Option* option = FindOption(arguments[0]);
    if (option == nullptr)
        return UsageError("unknown argument", arguments[0]);
    // Checked after the name: "--help x" complains of x, and so does "x --help".
    if (arguments.size() > 1)
        return UsageError("unexpected argument", arguments[1]);
    option->print();
    // Output may sit in the buffer until now, so a full disk can show only here.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    SetUpLocalization();
    // Skips the program's name: argc 3 gives a span of two.
    if (argc > 1)
        return AnswerOption(std::span<char*>(argv + 1, argc - 1));
    auto* app = new KOrvellApp;
    app->Run();
    // Run has returned by now; the destructor ends the connections still running.
    delete app;
    return 0;
}
