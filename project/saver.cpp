#include "project/saver.h"

#include <span>
#include <stdexcept>

#include "project/byte_writer.h"
#include "project/file_io.h"

namespace vesmarel {

namespace {

void writeLight(ByteWriter& out, const LightPart& l) {
    out.writeAll(l.x, l.z, l.wordA, l.wordB, l.y, l.wordC, l.valueA, l.wordD, l.valueB, l.valueC, l.valueD, l.arrayA,
                 l.intensity, l.inner, l.outer, l.pitch, l.yaw, l.innerRange, l.outerRange, l.colour, l.byteA);
}

void writeObject(ByteWriter& out, const RoomObject& o) {
    out.write(o.type);
    switch (storedPart(o.type)) {
        case ObjectPart::Light: writeLight(out, o.light); break;
        case ObjectPart::PayloadA: out.write(o.payloadA); break;
        case ObjectPart::PayloadB: out.write(o.payloadB); break;
        case ObjectPart::PayloadC: out.write(o.payloadC); break;
        case ObjectPart::None: break;
    }
}

void writeStatic(ByteWriter& out, const RoomStatic& s) {
    out.writeAll(s.kind, s.x, s.z, s.wordA, s.wordB, s.y, s.wordC, s.wordD, s.wordE, s.wordF, s.valueA, s.valueB,
                 s.valueC, s.wordG, s.wordH, s.wordI, s.colour, s.wordJ);
    if (s.kind == kStaticKindWithExtra) out.write(s.extra);
}

// The first `count` records of `list`. Like vector::at, refuses a count
// beyond the records held.
template <typename T>
std::span<const T> firstOf(const std::vector<T>& list, std::size_t count) {
    if (count > list.size()) throw std::out_of_range("a count exceeds the records held");
    return std::span(list).first(count);
}

std::size_t listLength(std::int16_t count) { return count <= 0 ? 0 : static_cast<std::size_t>(count); }

// Writes a list's 16-bit values, then its records. The count decides how
// many; a list whose count is zero or below writes nothing.
template <typename Record, typename WriteRecord>
void writeList(ByteWriter& out, std::int16_t count, const std::vector<std::int16_t>& words,
               const std::vector<Record>& records, WriteRecord writeRecord) {
    const std::size_t n = listLength(count);
    for (std::int16_t w : firstOf(words, n)) out.write(w);
    for (const Record& record : firstOf(records, n)) writeRecord(out, record);
}

void writeRoom(ByteWriter& out, const Room& r) {
    out.write(r.emptyMark);
    if (r.isEmptySlot()) return;
    out.writeAll(r.name, r.valueA, r.valueB, r.valueC, r.triple, r.wordA, r.wordB, r.gridWidth, r.gridDepth, r.wordC,
                 r.wordD, r.wordE, r.entryCount);
    const std::size_t entries = listLength(r.entryCount);
    for (std::int16_t w : firstOf(r.entryWords, entries)) out.write(w);
    out.writeRecords(firstOf(r.entries, entries).data(), entries);
    out.write(r.staticCount);
    writeList(out, r.staticCount, r.staticWords, r.statics, writeStatic);
    out.writeAll(r.ambient, r.objectCount);
    writeList(out, r.objectCount, r.objectWords, r.objects, writeObject);
    out.writeAll(r.wordF, r.flags, r.byteA, r.byteB, r.byteC, r.wordG);
    const std::int32_t blockCount = r.blockCount();
    const std::size_t blocks = blockCount <= 0 ? 0 : static_cast<std::size_t>(blockCount);
    out.writeRecords(firstOf(r.blocks, blocks).data(), blocks);
}

void writeSlot(ByteWriter& out, const ProjectSlot& s) {
    out.write(s.inUse);
    if (s.inUse == 0) return;
    out.write(s.text);
    out.writeAll(s.valueA, s.wordA, s.wordB, s.wordC, s.wordD, s.arrayA, s.arrayB);
}

void writeProject(ByteWriter& out, const Project& p, const BulkTable& bulk, const Trailer& trailerBytes) {
    out.writeAll(p.header, p.valueA, p.roomCount);
    const std::size_t rooms = p.roomCount <= 0 ? 0 : static_cast<std::size_t>(p.roomCount);
    for (const Room& room : firstOf(p.rooms, rooms)) writeRoom(out, room);
    out.writeAll(p.valueB, p.valueC, bulk, p.valueD, p.arrayA, p.valueE, p.arrayB);
    out.write(p.textA);
    out.write(p.itemCount);
    out.writeRecords(firstOf(p.items, p.itemCount).data(), p.itemCount);
    out.write(p.textB);
    out.write(p.slotCount);
    for (const ProjectSlot& slot : firstOf(p.slots, p.slotCount)) writeSlot(out, slot);
    out.writeAll(p.valueF, p.arrayC, p.arrayD, p.arrayE, p.arrayF, p.arrayG, trailerBytes);
    out.finish();
}

// Bytes of the fixed fields of a room in use with empty lists and no blocks.
constexpr std::size_t kBareRoomBytes = 133;
constexpr std::size_t kOccupiedSlotBytes = 115;  // plus the length of its text

std::size_t staticBytes(const RoomStatic& s) { return s.kind == kStaticKindWithExtra ? 52 : 42; }

std::size_t objectBytes(const RoomObject& o) {
    switch (storedPart(o.type)) {
        case ObjectPart::Light: return 72;
        case ObjectPart::PayloadA:
        case ObjectPart::PayloadB:
        case ObjectPart::PayloadC: return 42;
        case ObjectPart::None: break;
    }
    return 2;
}

std::size_t roomBytes(const Room& r) {
    if (r.isEmptySlot()) return 2;
    std::size_t size = kBareRoomBytes;
    const std::size_t entries = listLength(r.entryCount);
    size += entries * (2 + sizeof(RoomEntry));
    const std::size_t statics = listLength(r.staticCount);
    size += 2 * statics;
    for (const RoomStatic& s : firstOf(r.statics, statics)) size += staticBytes(s);
    const std::size_t objects = listLength(r.objectCount);
    size += 2 * objects;
    for (const RoomObject& o : firstOf(r.objects, objects)) size += objectBytes(o);
    const std::int32_t blocks = r.blockCount();
    if (blocks > 0) size += static_cast<std::size_t>(blocks) * sizeof(RoomBlock);
    return size;
}

}  // namespace

void writeTokenString(std::vector<std::uint8_t>& out, const TokenString& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(' ');
}

std::size_t encodedSize(const Project& p) {
    std::size_t size =
        kSmallestFileSize + p.textA.size() + p.textB.size() + std::size_t{p.itemCount} * sizeof(ProjectItem);
    const std::size_t rooms = p.roomCount <= 0 ? 0 : static_cast<std::size_t>(p.roomCount);
    for (const Room& room : firstOf(p.rooms, rooms)) size += roomBytes(room);
    for (const ProjectSlot& slot : firstOf(p.slots, p.slotCount))
        size += slot.inUse == 0 ? 2 : kOccupiedSlotBytes + slot.text.size();
    return size;
}

void encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes, ByteSink& sink) {
    ByteWriter out(sink);
    writeProject(out, p, bulk, trailerBytes);
}

std::vector<std::uint8_t> encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes, encodedSize(p));
    encodeProject(p, bulk, trailerBytes, sink);
    return bytes;
}

int saveProject(const char* path, const Project& project, std::string* error) {
    std::string reason;
    if (!bulkTable || !trailer) {
        reason = "no project has been loaded";
    } else {
        // Encoded straight into the file piece by piece: the image is never
        // held whole next to the records.
        const auto produce = [&](ByteSink& sink) { encodeProject(project, *bulkTable, *trailer, sink); };
        if (replaceFileAtomically(path, produce, reason)) return 0;
    }
    if (error) *error = "cannot save " + quotedName(path) + ": " + reason;
    return -1;
}

}  // namespace vesmarel
