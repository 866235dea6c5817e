#include "cli/listing_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vesmarel::cli {

namespace {

std::size_t linesOf(const RoomChanges& r) { return 1 + r.changed.size(); }

}  // namespace

ListingAhead::ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes,
                           std::size_t pieceBytes, std::size_t runLines)
    : heading_(std::move(heading)), report_(report), aheadBytes_(aheadBytes), pieceBytes_(pieceBytes) {
    splitIntoRuns(runLines);
    keepPiecesAhead();
    const std::size_t threads = std::min(kFormatters, runs_.size());
    formatters_.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i)
            formatters_.emplace_back([this, first = takeSpare()]() mutable { format(std::move(first)); });
    } catch (const std::system_error&) {
        // The threads that started format every run; without any, print() does.
    }
}

void ListingAhead::splitIntoRuns(std::size_t runLines) {
    std::size_t from = 0;
    std::size_t lines = 0;
    for (std::size_t i = 0; i < report_.rooms.size(); ++i) {
        lines += linesOf(report_.rooms[i]);
        if (lines < runLines) continue;
        runs_.push_back({.from = from, .to = i + 1, .pieces = {}});
        from = i + 1;
        lines = 0;
    }
    if (from < report_.rooms.size() || runs_.empty())
        runs_.push_back({.from = from, .to = report_.rooms.size(), .pieces = {}});
}

// The pieces that the formatting fills ahead, made here rather than on its
// threads: their memory would be fresh, with a page fault per 4 KiB, where
// the main heap is readied for the report. A long listing takes them all; a
// short one only what its lines fill.
void ListingAhead::keepPiecesAhead() {
    constexpr std::size_t kShortestLine = 32;
    const std::size_t listed = report_.staticsChanged() * kShortestLine;
    const std::size_t count = std::min(aheadBytes_, listed) / pieceBytes_ + 1 + kFormatters;
    for (std::size_t i = 0; i < count; ++i) spares_.push_back(TextPieces::emptyPiece(pieceBytes_));
}

// The memory of a piece kept for reuse, or none (under the lock once the
// formatting has started).
TextPiece ListingAhead::takeSpare() {
    if (spares_.empty()) return {};
    TextPiece spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

ListingAhead::~ListingAhead() {
    {
        const std::lock_guard lock(mutex_);
        unwanted_ = true;
    }
    changed_.notify_all();
    for (std::thread& formatter : formatters_) formatter.join();
}

void ListingAhead::print(std::ostream& out) {
    if (formatters_.empty()) {
        printLightChanges(out, heading_, report_, pieceBytes_);
        return;
    }
    TextPiece piece;
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        while (pop(run, piece)) out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
    }
}

// Formats runs, each the next that no thread has taken, until none is left.
void ListingAhead::format(TextPiece first) {
    std::size_t run = 0;
    TextPieces text(
        pieceBytes_, [this, &run](TextPiece& piece) { return push(run, piece); }, std::move(first));
    while (claim(run)) {
        if (run == 0) text.append(heading_);
        formatRoomChanges(report_, runs_[run].from, runs_[run].to, text);
        if (text.stopped()) return;
        {
            const std::lock_guard lock(mutex_);
            runs_[run].formatted = true;
        }
        changed_.notify_all();
    }
}

bool ListingAhead::claim(std::size_t& run) {
    const std::lock_guard lock(mutex_);
    if (unwanted_ || claimed_ == runs_.size()) return false;
    run = claimed_++;
    return true;
}

// Queues `piece` for the printing, leaving a spare in its place if there is
// one. Waits while aheadBytes_ are queued, unless `run` is printed next:
// its printing is what the others wait for. False once the listing is not
// wanted.
bool ListingAhead::push(std::size_t run, TextPiece& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return unwanted_ || run == printing_ || queuedBytes_ < aheadBytes_; });
    if (unwanted_) return false;
    queuedBytes_ += piece.size;
    runs_[run].pieces.push_back(std::move(piece));
    piece = takeSpare();
    lock.unlock();
    changed_.notify_all();
    return true;
}

// Replaces `piece` (kept for the formatting to reuse) with the next one of
// `run`; false once the run is printed whole, which makes the next run the
// one printed.
bool ListingAhead::pop(std::size_t run, TextPiece& piece) {
    std::unique_lock lock(mutex_);
    if (piece.bytes) spares_.push_back(std::move(piece));
    piece = {};
    Run& r = runs_[run];
    changed_.wait(lock, [&] { return !r.pieces.empty() || r.formatted; });
    const bool more = !r.pieces.empty();
    if (more) {
        piece = std::move(r.pieces.front());
        r.pieces.pop_front();
        queuedBytes_ -= piece.size;
    } else {
        printing_ = run + 1;
    }
    lock.unlock();
    changed_.notify_all();
    return more;
}

}  // namespace vesmarel::cli
