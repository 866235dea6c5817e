// light prints a project's listing of what changed only once the project is
// saved. Formatting it need not wait: two threads format it meanwhile, a
// bounded amount ahead of the printing, so that a long listing costs little
// more than the save's writes and its wait for the disk. The rooms are taken
// in runs, each by the thread that comes for the next; the printing takes the
// runs in order and gives their memory back for the runs after them.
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
    // Text formatted ahead and not yet printed, besides the run that is
    // printed next: at most this much. Memory ahead is new memory, whose
    // page faults outweigh the overlap beyond a few MiB; printed pieces are
    // reused.
    static constexpr std::size_t kAheadBytes = std::size_t{2} << 20;

    // A run is the rooms that make at least this many lines, or what is left.
    static constexpr std::size_t kRunLines = std::size_t{1} << 13;

    // Threads that format; the printing is a third.
    static constexpr std::size_t kFormatters = 2;

    // The memory of the pieces made ahead with the default bounds.
    static constexpr std::size_t kMemoryAhead = kAheadBytes + (1 + kFormatters) * kListingPieceBytes;

    // Starts formatting the listing of `report` (which must outlive this),
    // beginning with `heading`.
    ListingAhead(std::string heading, const LightReport& report, std::size_t aheadBytes = kAheadBytes,
                 std::size_t pieceBytes = kListingPieceBytes, std::size_t runLines = kRunLines);
    // Stops the formatting if the listing was not printed.
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;

    // Writes the whole listing to `out`, as printLightChanges does.
    void print(std::ostream& out);

private:
    struct Run {
        std::size_t from;  // rooms of the report
        std::size_t to;
        std::deque<TextPiece> pieces;  // formatted, not yet printed
        bool formatted = false;
    };

    void splitIntoRuns(std::size_t runLines);
    void keepPiecesAhead();
    TextPiece takeSpare();
    void format(TextPiece first);
    bool claim(std::size_t& run);
    bool push(std::size_t run, TextPiece& piece);
    bool pop(std::size_t run, TextPiece& piece);

    const std::string heading_;
    const LightReport& report_;
    const std::size_t aheadBytes_;
    const std::size_t pieceBytes_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Run> runs_;      // a deque: its runs stay where they are
    std::size_t claimed_ = 0;   // runs taken by a formatting thread
    std::size_t printing_ = 0;  // the run printed next, never held back
    std::size_t queuedBytes_ = 0;
    std::vector<TextPiece> spares_;  // memory for pieces, mostly printed ones
    bool unwanted_ = false;          // no more of the listing is wanted

    std::vector<std::thread> formatters_;  // none when no thread can be: print() formats
};

}  // namespace vesmarel::cli
