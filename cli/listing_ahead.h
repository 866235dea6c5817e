// light prints a project's listing of what changed only once the project is
// saved. Formatting it need not wait: another thread formats it meanwhile, a
// bounded amount ahead of the printing, so that a long listing costs little
// more than the save's writes and its wait for the disk.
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

    // Starts formatting the listing of `report` (which must outlive this),
    // beginning with `heading`.
    ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes = kAheadBytes,
                 std::size_t pieceBytes = kListingPieceBytes);
    // Stops the formatting if the listing was not printed.
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Writes the whole listing to `out`, as printLightChanges does.
    void print(std::ostream& out);

private:
    void keepPiecesAhead();
    void format();
    bool push(TextPiece& piece);
    bool pop(TextPiece& piece);

    const std::string heading_;
    const LightReport& report_;
    const std::size_t aheadBytes_;
    const std::size_t pieceBytes_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TextPiece> pieces_;    // formatted, not yet printed
    std::vector<TextPiece> printed_;  // their memory kept for later pieces
    std::size_t queuedBytes_ = 0;
    bool formatted_ = false;  // the formatting thread has ended
    bool unwanted_ = false;   // no more of the listing is wanted

    std::thread formatter_;  // not started when no thread can be: print() formats
};

}  // namespace vesmarel::cli
