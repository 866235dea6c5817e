#include "cli/pipeline/interrupts.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "cli/arguments/exit_codes.h"

#ifdef _WIN32
#include <windows.h>

#include "project/files/file_io.h"
#else
#include <signal.h>
#include <unistd.h>

#include "project/files/interruptions.h"
#endif

namespace vesmarel::cli {

namespace {

// Read by the handler: lock-free atomics only.
std::atomic<bool> progressLine{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Writes `text` to standard error without the C++ streams, which a handler
// may not use.
void writeError(std::string_view text) {
#ifdef _WIN32
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
#endif
}

// "vesmarel-cli: stopped by SIGTERM", then the program's end.
[[noreturn]] void endRun(std::string_view cause, int exitCode) {
    if (progressLine) writeError("\n");
    writeError("vesmarel-cli: stopped by ");
    writeError(cause);
    writeError("\n");
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(exitCode));
#else
    ::_exit(exitCode);
#endif
}

#ifdef _WIN32
// Runs on a thread of its own that the console starts, while the others go
// on: a save's temporary file is removed and an in-place write finishes
// before the process ends.
BOOL WINAPI onConsoleEvent(DWORD event) {
    endSavesForExit();
    switch (event) {
        case CTRL_C_EVENT: endRun("Ctrl-C", kExitSignalBase + 2);
        case CTRL_BREAK_EVENT: endRun("Ctrl-Break", kExitSignalBase + 2);
        default: endRun("the console closing", kExitSignalBase + 1);
    }
}
#else
std::string_view signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "SIGHUP";
    }
}

// A save that is under way has removed its temporary file before this runs,
// and an in-place write holds the signals back until the file is whole.
extern "C" void onInterrupt(int signal) { endRun(signalName(signal), kExitSignalBase + signal); }

struct sigaction previousActions[std::size(kInterruptSignals)];
#endif

}  // namespace

InterruptsEndTheRun::InterruptsEndTheRun() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
        ::sigaction(kInterruptSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) ::sigaction(kInterruptSignals[i], &action, nullptr);
    }
#endif
}

InterruptsEndTheRun::~InterruptsEndTheRun() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i)
        ::sigaction(kInterruptSignals[i], &previousActions[i], nullptr);
#endif
}

void InterruptsEndTheRun::progressLineShown(bool shown) { progressLine = shown; }

}  // namespace vesmarel::cli
