/*
 * Draws a progress line that overwrites itself on a terminal, from a thread of its own, while
 * rooms are lit. The constructor starts the thread. show waits out the first second and then
 * redraws every quarter second from the shared LightingProgress and the label that roomHandedOver
 * sets. It stops once end raises done_ under mutex_ and wakes it. end, also run by the destructor,
 * then blanks the widest line drawn.
 */
#include "cli/pipeline/light_progress.h"

#include <cstdlib>
#include <system_error>

#include "cli/pipeline/interrupts.h"
#include "cli/text/program_name.h"
#include "lighting/progress_text.h"

namespace vesmarel::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(250);

}  // namespace

std::string progressText(const std::string& label, const LightingProgress& progress, double seconds) {
    return label + ": " + lightingProgressText(progress, seconds);
}

ProgressLine::ProgressLine(std::ostream* terminal, const std::string& project, LightingProgress& progress)
    : terminal_(terminal), project_(project), progress_(progress), start_(Clock::now()) {
    // The flag is raised before the thread starts, so show can release it. With no terminal,
    // nothing ever lowers it.
    if (std::getenv("VESMAREL_HOLD_LIGHTING_FOR_PROGRESS") != nullptr) progress_.held = true;
    if (terminal_ == nullptr) return;
    try {
        thread_.emplace([this] { show(); });
    } catch (const std::system_error&) {
        // Without a thread no line will ever release the lighting, so it is released here.
        releaseTheLighting();
    }
}

void ProgressLine::releaseTheLighting() {
    if (!progress_.held) return;
    progress_.held = false;
    progress_.held.notify_all();
}

ProgressLine::~ProgressLine() { end(); }

void ProgressLine::end() {
    if (!thread_) return;
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.reset();
    // A width of zero means no line was drawn, so there is nothing to blank.
    if (shownWidth_ == 0) return;
    *terminal_ << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
    shownWidth_ = 0;
    InterruptsEndTheRun::progressLineShown(false);
}

void ProgressLine::roomHandedOver(const std::string& name) {
    const std::lock_guard lock(roomsMutex_);
    // The post-increment makes only the first call store its name.
    if (roomsHandedOver_++ == 0) firstRoom_ = name;
}

std::string ProgressLine::label() {
    const std::lock_guard lock(roomsMutex_);
    // Zero or several rooms take the project's name.
    return roomsHandedOver_ == 1 ? firstRoom_ : project_;
}

void ProgressLine::show() {
    std::unique_lock lock(mutex_);
    // The wait returns true when end came within the quiet second, and then nothing is drawn at
    // all.
    if (wake_.wait_until(lock, start_ + kQuietTime, [this] { return done_; })) return;
    do {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const std::string line = std::string(kProgramName) + ": " + progressText(label(), progress_, seconds);
        // Raised before the line is written: a signal that comes in between
        // then ends the line rather than joining its message to it.
        InterruptsEndTheRun::progressLineShown(true);
        *terminal_ << '\r' << line;
        // A shorter line is padded to the widest one drawn so that the old tail is wiped: a
        // 37-character line after a 40-character one gets 3 spaces.
        if (line.size() < shownWidth_) *terminal_ << std::string(shownWidth_ - line.size(), ' ');
        *terminal_ << std::flush;
        shownWidth_ = std::max(shownWidth_, line.size());
        // Only the first call does anything; later calls find held already false.
        releaseTheLighting();
    } while (!wake_.wait_for(lock, kRefresh, [this] { return done_; }));
}

}  // namespace vesmarel::cli
