#include "project/saver.h"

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

// Writes a list's 16-bit values, then its records. The count decides how
// many; a list whose count is zero or below writes nothing.
template <typename Record, typename WriteRecord>
void writeList(ByteWriter& out, std::int16_t count, const std::vector<std::int16_t>& words,
               const std::vector<Record>& records, WriteRecord writeRecord) {
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) out.write(words.at(i));
    for (std::size_t i = 0; i < n; ++i) writeRecord(out, records.at(i));
}

void writeRoom(ByteWriter& out, const Room& r) {
    out.write(r.emptyMark);
    if (r.isEmptySlot()) return;
    out.writeAll(r.name, r.valueA, r.valueB, r.valueC, r.triple, r.wordA, r.wordB, r.gridWidth, r.gridDepth, r.wordC,
                 r.wordD, r.wordE, r.entryCount);
    writeList(out, r.entryCount, r.entryWords, r.entries, [](ByteWriter& o, const RoomEntry& e) { o.write(e); });
    out.write(r.staticCount);
    writeList(out, r.staticCount, r.staticWords, r.statics, writeStatic);
    out.writeAll(r.ambient, r.objectCount);
    writeList(out, r.objectCount, r.objectWords, r.objects, writeObject);
    out.writeAll(r.wordF, r.flags, r.byteA, r.byteB, r.byteC, r.wordG);
    const std::int32_t blocks = r.blockCount();
    for (std::int32_t i = 0; i < blocks; ++i) out.write(r.blocks.at(static_cast<std::size_t>(i)));
}

void writeSlot(ByteWriter& out, const ProjectSlot& s) {
    out.write(s.inUse);
    if (s.inUse == 0) return;
    out.writeAll(s.text, s.valueA, s.wordA, s.wordB, s.wordC, s.wordD, s.arrayA, s.arrayB);
}

// Rough size of the image, so that encoding rarely reallocates.
std::size_t estimatedSize(const Project& p) {
    std::size_t size = kSmallestFileSize + p.items.size() * 8 + p.slots.size() * 120 + 512;
    for (const Room& r : p.rooms) {
        size += 133 + r.entries.size() * 44 + r.statics.size() * 54 + r.objects.size() * 74 + r.blocks.size() * 140;
    }
    return size;
}

}  // namespace

void writeTokenString(std::vector<std::uint8_t>& out, const TokenString& text) { ByteWriter(out).write(text); }

std::vector<std::uint8_t> encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(estimatedSize(p));
    ByteWriter out(bytes);
    out.writeAll(p.header, p.valueA, p.roomCount);
    for (std::int32_t i = 0; i < p.roomCount; ++i) writeRoom(out, p.rooms.at(static_cast<std::size_t>(i)));
    out.writeAll(p.valueB, p.valueC, bulk, p.valueD, p.arrayA, p.valueE, p.arrayB, p.textA, p.itemCount);
    for (std::uint32_t i = 0; i < p.itemCount; ++i) out.write(p.items.at(i));
    out.writeAll(p.textB, p.slotCount);
    for (std::uint32_t i = 0; i < p.slotCount; ++i) writeSlot(out, p.slots.at(i));
    out.writeAll(p.valueF, p.arrayC, p.arrayD, p.arrayE, p.arrayF, p.arrayG, trailerBytes);
    return bytes;
}

int saveProject(const char* path, const Project& project, std::string* error) {
    std::string reason;
    if (!bulkTable || !trailer) {
        reason = "no project has been loaded";
    } else {
        const std::vector<std::uint8_t> bytes = encodeProject(project, *bulkTable, *trailer);
        if (replaceFileAtomically(path, bytes, reason)) return 0;
    }
    if (error) *error = "cannot save '" + std::string(path) + "': " + reason;
    return -1;
}

}  // namespace vesmarel
