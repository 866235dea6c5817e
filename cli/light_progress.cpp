#include "cli/light_progress.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/arguments.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesmarel::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(250);

// Set from the interrupt handler: lock-free atomics only.
std::atomic<bool> interrupted{false};
std::atomic<LightingProgress*> followed{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<LightingProgress*>::is_always_lock_free);

void stopForInterrupt() {
    interrupted = true;
    if (LightingProgress* p = followed.load()) p->stop = true;
}

#ifdef _WIN32
// Runs on a thread of its own that the console starts.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    stopForInterrupt();
    return TRUE;
}
#else
void onInterrupt(int) { stopForInterrupt(); }
struct sigaction previousAction;
#endif

}  // namespace

bool standardErrorIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

InterruptStopsLighting::InterruptStopsLighting() {
    interrupted = false;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousAction);
#endif
}

InterruptStopsLighting::~InterruptStopsLighting() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
#else
    sigaction(SIGINT, &previousAction, nullptr);
#endif
}

bool InterruptStopsLighting::interruptRequested() { return interrupted.load(); }

LightingInterruptible::LightingInterruptible(LightingProgress& progress) {
    followed = &progress;
    if (interrupted) progress.stop = true;
}

LightingInterruptible::~LightingInterruptible() { followed = nullptr; }

ProgressLine::ProgressLine(std::ostream* terminal, const std::string& project, const LightingProgress& progress)
    : terminal_(terminal), project_(project), progress_(progress), start_(Clock::now()) {
    if (terminal_ != nullptr) thread_ = std::thread([this] { show(); });
}

ProgressLine::~ProgressLine() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (shownWidth_ > 0) *terminal_ << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
}

void ProgressLine::show() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, start_ + kQuietTime, [this] { return done_; })) return;
    do {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::string line = text(seconds);
        *terminal_ << '\r' << line;
        if (line.size() < shownWidth_) *terminal_ << std::string(shownWidth_ - line.size(), ' ');
        *terminal_ << std::flush;
        shownWidth_ = std::max(shownWidth_, line.size());
    } while (!wake_.wait_for(lock, kRefresh, [this] { return done_; }));
}

std::string ProgressLine::text(double seconds) const {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", static_cast<double>(progress_.pairsDone) / seconds / 1e6);
    return std::string(kProgramName) + ": " + project_ + ": " + std::to_string(progress_.roomsDone.load()) + " of " +
           std::to_string(progress_.roomsToLight.load()) + " rooms lit, " + rate +
           " million static-light pairs per second";
}

}  // namespace vesmarel::cli
