#include "cli/listing_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vesmarel::cli {

ListingAhead::ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes,
                           std::size_t pieceBytes)
    : heading_(std::move(heading)), report_(report), aheadBytes_(aheadBytes), pieceBytes_(pieceBytes) {
    keepPiecesAhead();
    try {
        formatter_ = std::thread([this] { format(); });
    } catch (const std::system_error&) {
        // print() formats on its own thread.
    }
}

// The pieces that the formatting fills ahead, made here rather than on its
// thread: its memory would be fresh, with a page fault per 4 KiB, where the
// main heap is readied for the report. A long listing takes them all; a short
// one only what its lines fill.
void ListingAhead::keepPiecesAhead() {
    constexpr std::size_t kShortestLine = 32;
    const std::size_t listed = report_.staticsChanged() * kShortestLine;
    const std::size_t count = std::min(aheadBytes_, listed) / pieceBytes_ + 1;
    for (std::size_t i = 0; i < count; ++i) printed_.push_back(TextPieces::emptyPiece(pieceBytes_));
}

ListingAhead::~ListingAhead() {
    if (!formatter_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        unwanted_ = true;
    }
    changed_.notify_all();
    formatter_.join();
}

void ListingAhead::print(std::ostream& out) {
    if (!formatter_.joinable()) {
        printLightChanges(out, heading_, report_, pieceBytes_);
        return;
    }
    TextPiece piece;
    while (pop(piece)) out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
}

void ListingAhead::format() {
    TextPieces text(pieceBytes_, [this](TextPiece& piece) { return push(piece); });
    formatLightChanges(heading_, report_, text);
    {
        const std::lock_guard lock(mutex_);
        formatted_ = true;
    }
    changed_.notify_all();
}

// Takes `piece`, leaving a printed one in its place if there is one; waits
// while the printing is aheadBytes_ behind. False once the listing is not
// wanted.
bool ListingAhead::push(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unwanted_ || queuedBytes_ < aheadBytes_; });
    if (unwanted_) return false;
    queuedBytes_ += piece.size;
    pieces_.push_back(std::move(piece));
    piece = {};
    if (!printed_.empty()) {
        piece = std::move(printed_.back());
        printed_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
    return true;
}

// Replaces `piece` (kept for the formatting to reuse) with the next one;
// false at the end.
bool ListingAhead::pop(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    if (piece.bytes) printed_.push_back(std::move(piece));
    changed_.wait(lock, [this] { return formatted_ || !pieces_.empty(); });
    if (pieces_.empty()) return false;
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    queuedBytes_ -= piece.size;
    lock.unlock();
    changed_.notify_all();
    return true;
}

}  // namespace vesmarel::cli
