/*
 * Shows a self-overwriting progress line for a long light run, drawn from a thread of its own. The
 * constructor starts that thread only when given a terminal stream; show then stays silent for the
 * first second and after that rewrites the line every quarter second. The destructor sets done_
 * under the mutex and wakes the thread, then releases it. It blanks the widest line shown, so
 * later output starts on a clean line, and tells InterruptsEndTheRun that the line is gone.
 */
#include "cli/light_progress.h"

#include <cstdio>
#include <system_error>

#include "cli/arguments.h"
#include "cli/interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesmarel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Runs that end within this time never show a line at all.
constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(250);

}  // namespace

bool standardErrorIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

ProgressLine::ProgressLine(std::ostream* terminal, const std::string& project, const LightingProgress& progress)
    : terminal_(terminal), project_(project), progress_(progress), start_(Clock::now()) {
    if (terminal_ == nullptr) return;
    try {
        // If no thread can be started, the system_error is swallowed and thread_ stays empty, so
        // the run goes on and the destructor does nothing.
        thread_.emplace([this] { show(); });
    } catch (const std::system_error&) {
    }
}

ProgressLine::~ProgressLine() {
    // With no thread, nothing was shown, so there is nothing to clear.
    if (!thread_) return;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.reset();
    if (shownWidth_ == 0) return;
    *terminal_ << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
    InterruptsEndTheRun::progressLineShown(false);
}

void ProgressLine::show() {
    std::unique_lock lock(mutex_);
    // wait_until returns true when done_ was set before the quiet second ran out, so the line is
    // never drawn.
    if (wake_.wait_until(lock, start_ + kQuietTime, [this] { return done_; })) return;
    do {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::string line = text(seconds);
        // Raised before the line is written: a signal that comes in between
        // then ends the line rather than joining its message to it.
        InterruptsEndTheRun::progressLineShown(true);
        *terminal_ << '\r' << line;
        // Spaces cover what is left of a longer earlier line. For example, a 58-character line
        // written over a 60-character one gets 2 spaces.
        if (line.size() < shownWidth_) *terminal_ << std::string(shownWidth_ - line.size(), ' ');
        *terminal_ << std::flush;
        // The widest line so far is kept, so the destructor can blank all of it.
        shownWidth_ = std::max(shownWidth_, line.size());
    } while (!wake_.wait_for(lock, kRefresh, [this] { return done_; }));
}

std::string ProgressLine::text(double seconds) const {
    char rate[32];
    // The rate is in millions of pairs per second, rounded to a whole number: 45,000,000 pairs
    // after 1.5 s gives "30". This runs only after the quiet second, so seconds is at least 1 and
    // never zero.
    std::snprintf(rate, sizeof rate, "%.0f", static_cast<double>(progress_.pairsDone) / seconds / 1e6);
    return std::string(kProgramName) + ": " + project_ + ": " + std::to_string(progress_.roomsDone.load()) + " of " +
           std::to_string(progress_.roomsToLight.load()) + " rooms lit, " + rate +
           " million static-light pairs per second";
}

}  // namespace vesmarel::cli
