// light's listing of what changed, as text: one line per room processed, then
// the statics that changed colour and the light an outside room received,
// indented below it. A large project lists hundreds of thousands of statics,
// so the text is made piece by piece in one reused buffer, without a
// string per line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pipeline/light_run.h"

namespace vesmarel::cli {

// A piece of text in memory of its own, so that it can change hands
// without a copy.
struct TextPiece {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;

    std::string_view text() const { return {bytes.get(), size}; }
};

// Text gathered in pieces of at least `pieceBytes` (the last may be
// shorter), each handed to `deliver` once full; `deliver` may keep the piece
// and leave another (or an empty one) in its place. When it returns false,
// the rest of the text is not wanted: stopped() tells the writer.
class TextPieces {
public:
    using Deliver = std::function<bool(TextPiece&)>;

    // Longest text that one reserve() may ask for.
    static constexpr std::size_t kMaxReserve = 256;

    // The text starts in `first` where it has room for a piece.
    TextPieces(std::size_t pieceBytes, Deliver deliver, TextPiece first = {});

    void append(std::string_view text);
    // Room for `bytes` (at most kMaxReserve) characters; commit() then takes
    // as many as were written.
    char* reserve(std::size_t bytes);
    void commit(const char* end);
    // Delivers what is left.
    void finish();
    bool stopped() const { return stopped_; }

    // A piece with room for `pieceBytes` and the longest reserve() after them.
    static TextPiece emptyPiece(std::size_t pieceBytes);

private:
    void deliverFull();
    void makeRoom();

    TextPiece piece_;
    std::size_t pieceBytes_;
    Deliver deliver_;
    bool stopped_ = false;
};

// One field that changed, as the listing gives it ("static 7", "ambient",
// "light 2 colour"), with the colours of a field that is a colour.
struct ChangedField {
    std::string field;
    std::string before, after;
    std::optional<std::uint32_t> beforeRgb, afterRgb;  // 0xRRGGBB
};

ChangedField staticColourField(const StaticColourChange& c);

// The fields of a received outside light that it changed.
std::vector<ChangedField> receivedLightFields(const ReceivedLight& l);

// Pieces that stdout takes in one write each.
constexpr std::size_t kListingPieceBytes = 1 << 18;

// The listing of `report`, starting with `heading`; it ends early when `text`
// is stopped.
void formatLightChanges(const std::string& heading, const LightReport& report, TextPieces& text);

// The part of that listing that rooms [from, to) of the report make, without
// the heading; it ends early when `text` is stopped.
void formatRoomChanges(const LightReport& report, std::size_t from, std::size_t to, TextPieces& text);

// The same, written to `out` in pieces of `pieceBytes`.
void printLightChanges(std::ostream& out, const std::string& heading, const LightReport& report,
                       std::size_t pieceBytes = kListingPieceBytes);

}  // namespace vesmarel::cli
