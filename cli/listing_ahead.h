// light prints a project's listing of what changed only once the project is
// saved. Formatting it need not wait: another thread formats it meanwhile, a
// bounded amount ahead of the printing, so that a long listing costs little
// more than the save's writes and its wait for the disk. A long listing is
// formatted by two threads at once, the second taking its later half whole.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/change_listing.h"
#include "cli/light_run.h"

namespace vesmarel::cli {

class ListingAhead {
public:
    // Text formatted ahead and not yet printed: at most this much. Memory
    // ahead is new memory, whose page faults outweigh the overlap beyond a
    // few MiB; printed pieces are reused.
    static constexpr std::size_t kAheadBytes = std::size_t{2} << 20;

    // A listing of fewer lines is formatted by one thread.
    static constexpr std::size_t kSplitLines = std::size_t{1} << 16;

    // Starts formatting the listing of `report` (which must outlive this),
    // beginning with `heading`.
    ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes = kAheadBytes,
                 std::size_t pieceBytes = kListingPieceBytes, std::size_t splitLines = kSplitLines);
    // Stops the formatting if the listing was not printed.
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Writes the whole listing to `out`, as printLightChanges does.
    void print(std::ostream& out);

private:
    void splitAt(std::size_t splitLines);
    void keepPiecesAhead();
    void format();
    void formatLater();
    void markFormatted(bool& formatted);
    bool push(TextPiece& piece);
    bool pop(TextPiece& piece);
    bool keepLater(TextPiece& piece);
    bool popLater(TextPiece& piece);

    const std::string heading_;
    const LightReport& report_;
    const std::size_t aheadBytes_;
    const std::size_t pieceBytes_;
    std::size_t split_;  // the rooms from here on are the later half

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TextPiece> pieces_;    // formatted, not yet printed
    std::vector<TextPiece> printed_;  // their memory kept for later pieces
    std::size_t queuedBytes_ = 0;
    bool formatted_ = false;  // the formatting thread has ended
    bool unwanted_ = false;   // no more of the listing is wanted

    std::deque<TextPiece> later_;       // the later half, formatted, not yet printed
    std::vector<TextPiece> laterRoom_;  // pieces made for it on this thread
    bool laterFormatted_ = false;

    std::thread formatter_;  // not started when no thread can be: print() formats
    std::thread laterFormatter_;
};

}  // namespace vesmarel::cli
