/*
 * Decodes a project file image into a Project, a bulk table and a trailer. Decoder reads the
 * header, then each room (entries, statics, objects, blocks), then the project tables, items,
 * slots and trailer. It stops at the first short read or implausible count and writes a message to
 * the LoadReport. Before anything is sized, each count passes through claim, which checks it
 * against the bytes left and against a memory budget that shrinks as records are granted.
 * loadProject and loadProjectBytes decode into a local LoadedProject and move it out only on
 * success; running out of memory is reported as kLoadCannotOpen.
 */
#include "project/loader.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>

#include "project/byte_reader.h"
#include "project/file_io.h"
#include "project/heap.h"

namespace vesmarel {

// Replaced only by a successful decodeInto; a failed load leaves the table from the previous load
// in place.
std::unique_ptr<BulkTable> bulkTable;
std::unique_ptr<Trailer> trailer;

namespace {

// Smallest number of file bytes one element of each list can take, used to
// refuse counts that the rest of the file cannot hold before allocating.
constexpr std::size_t kMinRoomBytes = 2;     // an empty slot
// On disk, entries are an array of 2-byte words followed by an array of 42-byte records, so each
// one costs both.
constexpr std::size_t kEntryBytes = 2 + 42;  // its word and its record
constexpr std::size_t kMinStaticBytes = 2 + 42;
constexpr std::size_t kMinObjectBytes = 2 + 2;  // its word and a bare type code
constexpr std::size_t kBlockBytes = 140;
constexpr std::size_t kItemBytes = 8;
constexpr std::size_t kMinSlotBytes = 2;

// In-memory records are larger than their smallest form on disk: an empty
// room slot is 2 bytes in the file but a whole Room (320 bytes on 64-bit) in
// memory, a bare object 4 bytes but 198, an empty project slot 2 bytes but
// 152. However its counts are set, a file may not make the loader hold more
// than this multiple of its own size in records, besides a fixed allowance.
// Real projects need far less: statics, blocks and entries take about their
// size on disk, a room in use 2.4 times it, an object 2.7 to 4.5 times it.
constexpr std::uint64_t kMemoryPerFileByte = 8;
// Together with kMemoryPerFileByte: a 1 MiB file may hold at most 8 MiB + 16 MiB = 24 MiB of
// records, summed over every claim.
constexpr std::uint64_t kMemorySlack = 16u << 20;

// For example, ofCount(2, 5) gives "2 of 5", so messages can name "static 2 of 5".
std::string ofCount(std::size_t index, std::size_t count) {
    return std::to_string(index) + " of " + std::to_string(count);
}

// plural(1, "byte is", "bytes are") gives "1 byte is"; every other n, 0 included, takes the second
// form.
std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// One Decoder handles one image, strictly in file order. The first failed check stores
// report_.error and every caller returns false straight away, so no later section is read.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, LoadReport& report)
        : in_(bytes), report_(report), memoryBudget_(kMemoryPerFileByte * bytes.size() + kMemorySlack) {}

    bool decode(LoadedProject& out) {
        Project& p = out.project;
        // A short file does not throw here: it sets the reader's failed state, which the check
        // after each batch of reads turns into a message.
        in_.readAll(p.header, p.valueA, p.roomCount);
        if (!check("the file header")) return false;
        // Refused before the cast, because a negative int32 would become an enormous size_t.
        if (p.roomCount < 0)
            return limit("the file header", "room count " + std::to_string(p.roomCount) + " is negative");
        if (!claim(static_cast<std::uint64_t>(p.roomCount), kMinRoomBytes, sizeof(Room), "the file header", "rooms"))
            return false;
        // The rooms are sized once, before any is filled, so the references passed to room() stay
        // valid.
        p.rooms.resize(static_cast<std::size_t>(p.roomCount));
        for (std::int32_t i = 0; i < p.roomCount; ++i) {
            if (!room(p.rooms[static_cast<std::size_t>(i)], i)) return false;
        }
        return projectSections(out);
    }

private:
    bool room(Room& r, std::int32_t index) {
        const std::string where = "room " + std::to_string(index);
        in_.read(r.emptyMark);
        if (!check(where)) return false;
        // An empty slot is only its mark, the 2 bytes counted in kMinRoomBytes; the rest of the
        // Room keeps its defaults.
        if (r.isEmptySlot()) return true;

        in_.readAll(r.name, r.valueA, r.valueB, r.valueC, r.triple, r.wordA, r.wordB, r.gridWidth, r.gridDepth, r.wordC,
                    r.wordD, r.wordE, r.entryCount);
        if (!check(where)) return false;
        // Each section's count is read just before that section, so the order of these calls must
        // follow the file byte for byte.
        if (!entries(r, where)) return false;

        in_.read(r.staticCount);
        if (!check(where)) return false;
        if (!statics(r, where)) return false;

        in_.readAll(r.ambient, r.objectCount);
        if (!check(where)) return false;
        if (!objects(r, where)) return false;

        in_.readAll(r.wordF, r.flags, r.byteA, r.byteB, r.byteC, r.wordG);
        if (!check(where)) return false;
        return blocks(r, where);
    }

    bool entries(Room& r, const std::string& where) {
        // Unlike the room count, a zero or negative count here means no entries: nothing is read
        // and nothing is refused.
        if (r.entryCount <= 0) return true;
        const auto n = static_cast<std::size_t>(r.entryCount);
        if (!claim(n, kEntryBytes, 2 + sizeof(RoomEntry), where, "entries")) return false;
        in_.readWords(r.entryWords, n);
        in_.readRecords(r.entries, n);
        return check(where + ", entries");
    }

    bool statics(Room& r, const std::string& where) {
        if (r.staticCount <= 0) return true;
        const auto n = static_cast<std::size_t>(r.staticCount);
        if (!claim(n, kMinStaticBytes, 2 + sizeof(RoomStatic), where, "statics")) return false;
        in_.readWords(r.staticWords, n);
        if (!check(where + ", static words")) return false;
        r.statics.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            RoomStatic& s = r.statics[i];
            in_.readAll(s.kind, s.x, s.z, s.wordA, s.wordB, s.y, s.wordC, s.wordD, s.wordE, s.wordF, s.valueA, s.valueB,
                        s.valueC, s.wordG, s.wordH, s.wordI, s.colour, s.wordJ);
            // Only this kind carries the extra field, which is why kMinStaticBytes is a minimum
            // rather than an exact size.
            if (s.kind == kStaticKindWithExtra) in_.read(s.extra);
            // Checked after each static so that the message can say which one the file ended
            // inside.
            if (in_.failed()) return endsInside(where + ", static " + ofCount(i, n));
        }
        return true;
    }

    bool objects(Room& r, const std::string& where) {
        if (r.objectCount <= 0) return true;
        const auto n = static_cast<std::size_t>(r.objectCount);
        if (!claim(n, kMinObjectBytes, 2 + sizeof(RoomObject), where, "objects")) return false;
        in_.readWords(r.objectWords, n);
        if (!check(where + ", object words")) return false;
        r.objects.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            object(r.objects[i]);
            if (in_.failed()) return endsInside(where + ", object " + ofCount(i, n));
        }
        return true;
    }

    void object(RoomObject& o) {
        in_.read(o.type);
        // The stored type decides which payload follows; for None only the 2-byte type is read,
        // the bare object counted in kMinObjectBytes.
        switch (storedPart(o.type)) {
            case ObjectPart::Light: {
                LightPart& l = o.light;
                in_.readAll(l.x, l.z, l.wordA, l.wordB, l.y, l.wordC, l.valueA, l.wordD, l.valueB, l.valueC, l.valueD,
                            l.arrayA, l.intensity, l.inner, l.outer, l.pitch, l.yaw, l.innerRange, l.outerRange,
                            l.colour, l.byteA);
                break;
            }
            case ObjectPart::PayloadA: in_.read(o.payloadA); break;
            case ObjectPart::PayloadB: in_.read(o.payloadB); break;
            case ObjectPart::PayloadC: in_.read(o.payloadC); break;
            case ObjectPart::None: break;
        }
    }

    bool blocks(Room& r, const std::string& where) {
        // The count is derived from the grid dimensions; the message quotes both of them, since
        // the product alone would hide which one is wrong.
        const std::int32_t count = r.blockCount();
        if (count < 0) {
            return limit(where, "block count " + std::to_string(r.gridWidth) + " x " + std::to_string(r.gridDepth) +
                                    " is negative");
        }
        const auto n = static_cast<std::size_t>(count);
        if (!claim(n, kBlockBytes, sizeof(RoomBlock), where, "blocks")) return false;
        in_.readRecords(r.blocks, n);
        return check(where + ", blocks");
    }

    bool projectSections(LoadedProject& out) {
        Project& p = out.project;
        // Allocated before its bytes are read, and owned by `out` from then on, whether or not the
        // decode succeeds.
        out.bulkTable = std::make_unique<BulkTable>();
        in_.readAll(p.valueB, p.valueC, *out.bulkTable, p.valueD, p.arrayA, p.valueE, p.arrayB);
        if (!check("the project tables")) return false;
        if (!text(p.textA, "text A")) return false;

        in_.read(p.itemCount);
        if (!check("the item count")) return false;
        // The item count is unsigned, so there is no negative check; claim alone bounds it.
        if (!claim(p.itemCount, kItemBytes, sizeof(ProjectItem), "the project", "items")) return false;
        in_.readRecords(p.items, p.itemCount);
        if (!check("the items")) return false;

        if (!text(p.textB, "text B")) return false;
        in_.read(p.slotCount);
        if (!check("the slot count")) return false;
        if (!claim(p.slotCount, kMinSlotBytes, sizeof(ProjectSlot), "the project", "slots")) return false;
        p.slots.resize(p.slotCount);
        for (std::uint32_t i = 0; i < p.slotCount; ++i) {
            if (!slot(p.slots[i], i, p.slotCount)) return false;
        }

        out.trailer = std::make_unique<Trailer>();
        in_.readAll(p.valueF, p.arrayC, p.arrayD, p.arrayE, p.arrayF, p.arrayG);
        if (!check("the closing tables")) return false;
        in_.read(*out.trailer);
        if (!check("the trailer")) return false;
        // Bytes after the trailer do not fail the load; they are only counted.
        report_.bytesAfterTrailer = in_.remaining();
        return true;
    }

    bool slot(ProjectSlot& s, std::size_t index, std::size_t count) {
        in_.read(s.inUse);
        // If reading inUse itself failed, the body is skipped and the return below reports where
        // the file ended.
        if (s.inUse != 0 && !in_.failed()) {
            if (!text(s.text, "slot " + ofCount(index, count) + ", its text")) return false;
            in_.readAll(s.valueA, s.wordA, s.wordB, s.wordC, s.wordD, s.arrayA, s.arrayB);
        }
        return !in_.failed() || endsInside("slot " + ofCount(index, count));
    }

    bool text(TokenString& t, const std::string& what) {
        const std::size_t start = in_.offset();
        std::size_t offset = start;
        // readTokenString scans the whole buffer from the reader's position and advances a copy of
        // the offset; the reader skips ahead only on success.
        if (readTokenString(in_.bytes(), offset, t)) {
            in_.skip(offset - start);
            return true;
        }
        // A failed scan advances by the bytes it looked at, so moving past the maximum means no
        // space was found within 257 bytes, not that the file ended.
        if (offset - start > kTokenStringMaxLength)
            return limit(what, "text is longer than " + std::to_string(kTokenStringMaxLength) + " characters");
        return endsInside(what);
    }

    // Refuses `count` elements that cannot fit in the bytes left, or whose
    // records would take more memory than a file of this size may claim.
    bool claim(std::uint64_t count, std::size_t minFileBytes, std::size_t memoryBytes, const std::string& where,
               std::string_view what) {
        // Dividing avoids multiplying an untrusted count. For example, 100 bytes left with 44 per
        // entry allows at most 2 entries.
        if (count > in_.remaining() / minFileBytes) {
            return error("file ends at byte " + std::to_string(in_.size()) + " inside " + where + ": " +
                         std::to_string(count) + " " + std::string(what) + " need at least " +
                         std::to_string(count * minFileBytes) + " bytes from byte " + std::to_string(in_.offset()) +
                         ", " + plural(in_.remaining(), "byte is", "bytes are") + " left");
        }
        const std::uint64_t memory = count * memoryBytes;
        // The budget shrinks with each claim it grants, so many moderate counts cannot add up past
        // the per-file limit.
        if (memory > memoryBudget_) {
            return limit(where, std::to_string(count) + " " + std::string(what) +
                                    " would take more memory than a file of this size can need");
        }
        memoryBudget_ -= memory;
        return true;
    }

    bool check(const std::string& where) { return !in_.failed() || endsInside(where); }

    bool endsInside(const std::string& where) {
        return error("file ends at byte " + std::to_string(in_.size()) + " inside " + where);
    }

    bool limit(const std::string& where, const std::string& problem) {
        // The offset is where the reader stands, just after the count being refused.
        return error(where + " at byte " + std::to_string(in_.offset()) + ": " + problem);
    }

    bool error(std::string message) {
        report_.error = std::move(message);
        return false;
    }

    ByteReader in_;
    LoadReport& report_;
    std::uint64_t memoryBudget_;
};

}  // namespace

// On success, sets `text` and moves `offset` past the closing space. On failure, moves `offset`
// over the bytes it searched.
bool readTokenString(std::span<const std::uint8_t> bytes, std::size_t& offset, TokenString& text) {
    // The closing space is looked for among at most 257 bytes: 256 characters and itself.
    const std::size_t start = std::min(offset, bytes.size());
    // For example, with 10 bytes left the window is 10 bytes; with 1000 left it is 257.
    const auto window = bytes.subspan(start, std::min(bytes.size() - start, kTokenStringMaxLength + 1));
    const auto space = std::find(window.begin(), window.end(), std::uint8_t{' '});
    const auto length = static_cast<std::size_t>(space - window.begin());
    // Advancing by up to 257 lets the caller tell text that is too long (257 > 256) from a file
    // that simply ended.
    if (space == window.end()) {
        offset += length;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(window.data()), length);
    offset += length + 1;
    return true;
}

int decodeProject(std::span<const std::uint8_t> bytes, LoadedProject& out, LoadReport& report) {
    return Decoder(bytes, report).decode(out) ? 0 : kLoadMalformed;
}

namespace {

// A file that this process has no room for is refused like one that cannot
// be read; nothing was changed yet.
template <typename Name, typename Load>
int refusingWhatDoesNotFit(Name name, LoadReport& r, Load load) {
    // bad_alloc and length_error from any allocation during the load end up at the shared message
    // below.
    try {
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    r.error = "cannot load " + std::string(name()) + ": not enough memory";
    return kLoadCannotOpen;
}

int decodeInto(std::span<const std::uint8_t> bytes, std::string_view name, Project& project, LoadReport& r) {
    // The records take about as much memory as the file.
    prepareHeapFor(bytes.size() + bytes.size() / 4);
    LoadedProject loaded;
    if (decodeProject(bytes, loaded, r) != 0) {
        // The decoder's message carries no file name, so the name is added here.
        r.error = std::string(name) + " is not a valid project: " + r.error;
        return kLoadMalformed;
    }
    // The results are moved only after a successful decode, so a failure leaves `project` and both
    // globals untouched.
    project = std::move(loaded.project);
    bulkTable = std::move(loaded.bulkTable);
    trailer = std::move(loaded.trailer);
    return 0;
}

}  // namespace

int loadProject(const char* path, Project& project, LoadReport* report) {
    LoadReport local;
    LoadReport& r = report ? *report : local;
    r = {};
    // A lambda, so that the name is quoted only when a message needs it.
    const auto name = [path] { return quotedName(path); };
    return refusingWhatDoesNotFit(name, r, [&] {
        InputBytes bytes;
        if (!readFileBytes(path, bytes, r.error)) return kLoadCannotOpen;
        const int result = decodeInto(bytes, name(), project, r);
        // The records hold everything now: the file's bytes go before
        // anything else needs memory.
        bytes = {};
        return result;
    });
}

int loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name, Project& project, LoadReport* report) {
    LoadReport local;
    LoadReport& r = report ? *report : local;
    r = {};
    // The caller keeps ownership of `bytes`; nothing here frees them.
    return refusingWhatDoesNotFit([name] { return name; }, r, [&] { return decodeInto(bytes, name, project, r); });
}

}  // namespace vesmarel
