#include "cli/listing_ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace vesmarel::cli {

namespace {

// A listing line of a changed static is about this long.
constexpr std::size_t kTypicalLine = 56;

std::size_t linesOf(const RoomChanges& r) { return 1 + r.changed.size(); }

// Puts `piece` at the back of `queue`, leaving a spare in its place while
// there is one.
void handOver(TextPiece& piece, std::deque<TextPiece>& queue, std::vector<TextPiece>& spares) {
    queue.push_back(std::move(piece));
    piece = {};
    if (!spares.empty()) {
        piece = std::move(spares.back());
        spares.pop_back();
    }
}

// Waits for the front of `queue` into `piece`; false once `queue` is empty
// and `formatted`.
bool takeFront(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, std::deque<TextPiece>& queue,
               const bool& formatted, TextPiece& piece) {
    changed.wait(lock, [&] { return formatted || !queue.empty(); });
    if (queue.empty()) return false;
    piece = std::move(queue.front());
    queue.pop_front();
    return true;
}

}  // namespace

ListingAhead::ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes,
                           std::size_t pieceBytes, std::size_t splitLines)
    : heading_(std::move(heading)),
      report_(report),
      aheadBytes_(aheadBytes),
      pieceBytes_(pieceBytes),
      split_(report.rooms.size()) {
    splitAt(splitLines);
    keepPiecesAhead();
    try {
        formatter_ = std::thread([this] { format(); });
        if (split_ < report_.rooms.size()) laterFormatter_ = std::thread([this] { formatLater(); });
    } catch (const std::system_error&) {
        // print() formats what no thread does.
    }
}

// Halves a listing of at least `splitLines` lines between the rooms, and
// makes room for the later half here: memory that this thread freed, where
// the formatting thread's own would be fresh.
void ListingAhead::splitAt(std::size_t splitLines) {
    std::size_t lines = 0;
    for (const RoomChanges& r : report_.rooms) lines += linesOf(r);
    if (lines < splitLines) return;
    std::size_t first = 0;
    split_ = 0;
    while (split_ < report_.rooms.size() && 2 * first < lines) first += linesOf(report_.rooms[split_++]);
    const std::size_t laterBytes = (lines - first) * kTypicalLine;
    for (std::size_t i = 0; i <= laterBytes / pieceBytes_; ++i)
        laterRoom_.push_back(TextPieces::emptyPiece(pieceBytes_));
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
    {
        const std::lock_guard lock(mutex_);
        unwanted_ = true;
    }
    changed_.notify_all();
    if (formatter_.joinable()) formatter_.join();
    if (laterFormatter_.joinable()) laterFormatter_.join();
}

void ListingAhead::print(std::ostream& out) {
    const auto write = [&out](const TextPiece& piece) {
        out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
    };
    if (!formatter_.joinable()) {
        printLightChanges(out, heading_, report_, pieceBytes_);
        return;
    }
    TextPiece piece;
    while (pop(piece)) write(piece);
    if (split_ == report_.rooms.size()) return;
    if (!laterFormatter_.joinable()) {
        TextPieces text(pieceBytes_, [&write](TextPiece& p) {
            write(p);
            return true;
        });
        formatRoomChanges(report_, split_, report_.rooms.size(), text);
        return;
    }
    while (popLater(piece)) write(piece);
}

void ListingAhead::format() {
    TextPieces text(pieceBytes_, [this](TextPiece& piece) { return push(piece); });
    text.append(heading_);
    formatRoomChanges(report_, 0, split_, text);
    markFormatted(formatted_);
}

void ListingAhead::formatLater() {
    TextPieces text(pieceBytes_, [this](TextPiece& piece) { return keepLater(piece); });
    formatRoomChanges(report_, split_, report_.rooms.size(), text);
    markFormatted(laterFormatted_);
}

void ListingAhead::markFormatted(bool& formatted) {
    {
        const std::lock_guard lock(mutex_);
        formatted = true;
    }
    changed_.notify_all();
}

// Keeps a piece of the later half whole until it is printed, leaving a piece
// made for it in its place while there is one.
bool ListingAhead::keepLater(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    if (unwanted_) return false;
    handOver(piece, later_, laterRoom_);
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool ListingAhead::popLater(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    return takeFront(lock, changed_, later_, laterFormatted_, piece);
}

// Takes `piece`, leaving a printed one in its place if there is one; waits
// while the printing is aheadBytes_ behind. False once the listing is not
// wanted.
bool ListingAhead::push(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return unwanted_ || queuedBytes_ < aheadBytes_; });
    if (unwanted_) return false;
    queuedBytes_ += piece.size;
    handOver(piece, pieces_, printed_);
    lock.unlock();
    changed_.notify_all();
    return true;
}

// Replaces `piece` (kept for the formatting to reuse) with the next one;
// false at the end.
bool ListingAhead::pop(TextPiece& piece) {
    std::unique_lock lock(mutex_);
    if (piece.bytes) printed_.push_back(std::move(piece));
    if (!takeFront(lock, changed_, pieces_, formatted_, piece)) return false;
    queuedBytes_ -= piece.size;
    lock.unlock();
    changed_.notify_all();
    return true;
}

}  // namespace vesmarel::cli
