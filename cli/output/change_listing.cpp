/*
 * Turns a LightReport into the text listing, built in TextPieces: buffers filled by reserve and
 * commit and handed to a deliver callback once they reach pieceBytes. formatRoomChanges writes one
 * line per room from roomLine, then a line per changed static written straight into reserved
 * memory, then the received-light fields, checking stopped() between rooms. printLightChanges
 * sends each piece to a stream and reuses the same buffer. receivedLightFields and
 * staticColourField give the same fields in structured form.
 */
#include "cli/output/change_listing.h"

#include <charconv>
#include <span>
#include <utility>

#include "cli/output/room_svg.h"
#include "cli/text/text.h"

namespace vesmarel::cli {

TextPieces::TextPieces(std::size_t pieceBytes, Deliver deliver, TextPiece first)
    : piece_(std::move(first)), pieceBytes_(pieceBytes), deliver_(std::move(deliver)) {
    // A reused piece may still hold old text; its bytes are overwritten, so only the size
    // restarts.
    piece_.size = 0;
    // A first piece without room for pieceBytes plus kMaxReserve, such as the default empty one,
    // is replaced by a fresh allocation.
    makeRoom();
}

void TextPieces::append(std::string_view text) {
    while (!text.empty()) {
        // Longer text is copied in chunks of at most kMaxReserve, since reserve() promises no
        // more: a 600-byte heading goes in as 256, 256 and 88.
        const std::size_t part = std::min(text.size(), kMaxReserve);
        char* out = reserve(part);
        text.copy(out, part);
        commit(out + part);
        text.remove_prefix(part);
    }
}

char* TextPieces::reserve(std::size_t bytes) {
    // commit() delivers as soon as size reaches pieceBytes, so size stays below pieceBytes between
    // calls, and a request of at most kMaxReserve fits the capacity of pieceBytes + kMaxReserve
    // without this delivery.
    if (piece_.size + bytes > piece_.capacity) deliverFull();
    return piece_.bytes.get() + piece_.size;
}

void TextPieces::commit(const char* end) {
    piece_.size = static_cast<std::size_t>(end - piece_.bytes.get());
    if (piece_.size >= pieceBytes_) deliverFull();
}

void TextPieces::finish() {
    if (piece_.size > 0) deliverFull();
}

void TextPieces::deliverFull() {
    // Once deliver has refused a piece it is never called again; later text still fills the
    // buffer, which is simply cleared each time.
    if (!stopped_) stopped_ = !deliver_(piece_);
    piece_.size = 0;
    // deliver may have kept the piece and left an empty or smaller one in its place; such a piece
    // is reallocated here.
    makeRoom();
}

void TextPieces::makeRoom() {
    if (piece_.capacity < pieceBytes_ + kMaxReserve) piece_ = emptyPiece(pieceBytes_);
}

TextPiece TextPieces::emptyPiece(std::size_t pieceBytes) {
    const std::size_t capacity = pieceBytes + kMaxReserve;
    return {std::unique_ptr<char[]>(new char[capacity]), capacity, 0};  // filled before it is read
}

namespace {

std::string bytesText(std::span<const std::uint8_t> bytes) {
    std::string text = "(";
    for (std::size_t i = 0; i < bytes.size(); ++i) text += (i ? ", " : "") + std::to_string(bytes[i]);
    return text + ")";
}

std::string roomHeading(const RoomChanges& r) {
    return "room " + std::to_string(r.index) + (r.skipped ? "" : " " + printableText(r.name));
}

std::string roomLine(const RoomChanges& r) {
    std::string line = "  " + roomHeading(r) + ": ";
    if (r.skipped) return line + "empty slot, skipped\n";
    line += countOf(r.staticsLit, "static", "statics") + " lit, " + digitGroups(r.changed.size()) + " changed colour";
    if (r.outsideSource) line += "; gave its outside light to the later outside rooms";
    if (r.received) line += "; received the outside light of room " + std::to_string(r.received->source);
    return line + '\n';
}

std::uint32_t rgbOfBytes(std::span<const std::uint8_t> bytes) {
    // Packs the first three bytes as 0xRRGGBB and ignores any fourth: (70, 80, 90, 0) gives
    // 0x46505A.
    return std::uint32_t{bytes[0]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[2];
}

// "    ambient: (10, 10, 10, 0) -> (70, 80, 90, 0)" for each field that the
// propagation changed.
void formatReceivedLight(const ReceivedLight& l, TextPieces& text) {
    for (const ChangedField& f : receivedLightFields(l))
        text.append("    " + f.field + ": " + f.before + " -> " + f.after + '\n');
}

template <std::size_t N>
char* writeLiteral(char* out, const char (&literal)[N]) {
    // N counts the literal's terminating NUL, which is not written: "    static " has N = 12 and
    // writes 11 characters.
    for (std::size_t i = 0; i + 1 < N; ++i) *out++ = literal[i];
    return out;
}

// "    static 7: 0x4210 (16, 16, 16) -> 0x7FFF (31, 31, 31)"
char* writeStaticChange(char* out, const StaticColourChange& c) {
    out = writeLiteral(out, "    static ");
    out = std::to_chars(out, out + 20, c.index).ptr;
    out = writeLiteral(out, ": ");
    out = writeStaticColour(out, c.before);
    out = writeLiteral(out, " -> ");
    out = writeStaticColour(out, c.after);
    *out++ = '\n';
    return out;
}

// The longest line writeStaticChange can produce: 11 for the indent and "static ", 20 for the
// index digits, 2 for ": ", 4 for " -> " and 1 for the newline; the assertion keeps it within one
// reserve().
constexpr std::size_t kStaticChangeMax = 11 + 20 + 2 + kStaticColourTextMax + 4 + kStaticColourTextMax + 1;
static_assert(kStaticChangeMax <= TextPieces::kMaxReserve);

}  // namespace

ChangedField staticColourField(const StaticColourChange& c) {
    return {"static " + std::to_string(c.index), staticColourText(c.before), staticColourText(c.after),
            rgbOf15BitColour(c.before), rgbOf15BitColour(c.after)};
}

std::vector<ChangedField> receivedLightFields(const ReceivedLight& l) {
    std::vector<ChangedField> fields;
    const auto add = [&fields](ChangedField f) {
        // Fields are compared by their printed text, so a field whose text is the same before and
        // after gives no line.
        if (f.before != f.after) fields.push_back(std::move(f));
    };
    const std::string light = "light " + std::to_string(l.object) + " ";
    add({"ambient", bytesText(l.ambientBefore), bytesText(l.ambientAfter), rgbOfBytes(l.ambientBefore),
         rgbOfBytes(l.ambientAfter)});
    add({light + "colour", bytesText(l.lightBefore.colour), bytesText(l.lightAfter.colour),
         rgbOfBytes(l.lightBefore.colour), rgbOfBytes(l.lightAfter.colour)});
    // Only the ambient and colour fields carry 0xRRGGBB values; intensity, pitch and yaw leave
    // them empty.
    add({light + "intensity", std::to_string(l.lightBefore.intensity), std::to_string(l.lightAfter.intensity), {}, {}});
    add({light + "pitch", floatText(l.lightBefore.pitch.value()), floatText(l.lightAfter.pitch.value()), {}, {}});
    add({light + "yaw", floatText(l.lightBefore.yaw.value()), floatText(l.lightAfter.yaw.value()), {}, {}});
    return fields;
}

void formatLightChanges(const std::string& heading, const LightReport& report, TextPieces& text) {
    text.append(heading);
    formatRoomChanges(report, 0, report.rooms.size(), text);
}

void formatRoomChanges(const LightReport& report, std::size_t from, std::size_t to, TextPieces& text) {
    for (std::size_t i = from; i < to; ++i) {
        const RoomChanges& r = report.rooms[i];
        // Checked once per room: a room already started is written through, and its text is
        // discarded by TextPieces once stopped.
        if (text.stopped()) return;
        text.append(roomLine(r));
        if (r.skipped) continue;
        // Each change line goes straight into the piece's memory: room for the longest possible
        // line is reserved, and commit keeps only what was written, so no string is made per
        // static.
        for (const StaticColourChange& c : r.changed) text.commit(writeStaticChange(text.reserve(kStaticChangeMax), c));
        if (r.received) formatReceivedLight(*r.received, text);
    }
    // The last, partly filled piece is delivered here, so each call ends on a piece of its own and
    // ListingAhead, which formats one run per call, never gets a piece mixing two runs.
    text.finish();
}

void printLightChanges(std::ostream& out, const std::string& heading, const LightReport& report,
                       std::size_t pieceBytes) {
    TextPieces text(pieceBytes, [&out](TextPiece& piece) {
        out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
        // The piece is written and kept, so one buffer serves the whole listing.
        return true;
    });
    formatLightChanges(heading, report, text);
}

}  // namespace vesmarel::cli
