#include "project/format/loader.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "project/files/file_io.h"
#include "project/files/file_system.h"
#include "project/format/byte_reader.h"
#include "project/format/digit_groups.h"
#include "project/format/record_layout.h"

namespace vesmarel {

namespace {

// In-memory records are larger than their smallest form on disk: an empty
// room slot is 2 bytes in the file but a whole Room (320 bytes on 64-bit) in
// memory, a bare object 4 bytes but 198, an empty project slot 2 bytes but
// 152. However its counts are set, a file may not make the loader hold more
// than this multiple of its own size in records, besides a fixed allowance.
// Real projects need far less: statics, blocks and entries take about their
// size on disk, a room in use 2.4 times it, an object 2.7 to 4.5 times it.
constexpr std::uint64_t kMemoryPerFileByte = 8;
constexpr std::uint64_t kMemorySlack = 16u << 20;

const ListName kBlocks{"block", "blocks"};

// More room slots than any project has: each is a line in the dialog's list.
constexpr std::int32_t kRoomsNoProjectHas = 1 << 20;

std::string ofCount(std::size_t index, std::size_t count) {
    return std::to_string(index) + " of " + std::to_string(count);
}

// Where in the file the decoder is; put into words only for a message.
struct Place {
    enum class Part { Whole, Words, Record };

    const char* section = "";        // outside the rooms: the part of the file
    std::int64_t room = -1;          // inside a room: its index
    const ListName* list = nullptr;  // inside one of the lists
    Part part = Part::Whole;         // of that list
    std::size_t index = 0;           // Part::Record: which record
    std::size_t count = 0;           // of how many
    const char* textName = nullptr;  // inside a record's named text

    // "the file header", "room 3", "room 3, static words", "room 3, static 2
    // of 5", "room 3, entries", "the items", "slot 1 of 4, its text"
    std::string text() const {
        std::string s;
        if (room >= 0) {
            s = "room " + std::to_string(room);
            if (list) s += ", ";
        } else if (!list) {
            s = section;
        } else if (part == Part::Whole) {
            s = "the ";
        }
        if (list) {
            switch (part) {
                case Part::Whole: s += list->many; break;
                case Part::Words: s += std::string(list->one) + " words"; break;
                case Part::Record: s += std::string(list->one) + " " + ofCount(index, count); break;
            }
        }
        if (textName) s += std::string(", ") + textName;
        return s;
    }
};

// Reads a whole file through forEachField. The first problem stops it: every
// later step does nothing, and that first message is the failure's.
class Decoder {
public:
    explicit Decoder(ByteReader in) : in_(in), memoryBudget_(kMemoryPerFileByte * in.size() + kMemorySlack) {}

    Expected<LoadedProject> decode() {
        LoadedProject out;
        out.bulkTable = std::make_unique<BulkTable>();
        out.trailer = std::make_unique<Trailer>();
        forEachField(out.project, *out.bulkTable, *out.trailer, *this);
        if (!ok_) return Failure{error_, FailureKind::Malformed};
        out.bytesAfterTrailer = in_.remaining();
        return out;
    }

    // Whether the failure shows a file that is not a project at all, rather
    // than a damaged one.
    bool notAProject() const { return notAProject_; }

    void section(const char* name) { place_.section = name; }

    template <typename... Fields>
    void operator()(Fields&... fields) {
        if (!ok_) return;
        in_.readAll(fields...);
        if (in_.failed()) endsInside();
    }

    void operator()(TokenString& text) {
        if (ok_) readText(text);
    }

    void operator()(Named<TokenString> text) {
        if (!ok_) return;
        place_.textName = text.name;
        readText(text.text);
        place_.textName = nullptr;
    }

    template <typename Record>
    void list(std::int16_t count, std::vector<std::int16_t>& words, std::vector<Record>& records, ListName name) {
        if (!ok_ || count <= 0) return;
        const std::size_t n = promisedRecords(count);
        if (!claim(n, kFieldSize<std::int16_t> + smallestFileSize<Record>(), sizeof(std::int16_t) + sizeof(Record),
                   place_, name.many))
            return;
        place_.list = &name;
        if constexpr (kIsByteRecord<Record>) {
            place_.part = Place::Part::Whole;
            in_.readWords(words, n);
            in_.readRecords(records, n);
            if (in_.failed()) endsInside();
        } else {
            place_.part = Place::Part::Words;
            in_.readWords(words, n);
            if (in_.failed()) {
                endsInside();
            } else {
                eachRecord(records, n);
            }
        }
        place_.list = nullptr;
    }

    void grid(std::int16_t width, std::int16_t depth, std::vector<RoomBlock>& blocks) {
        if (!ok_) return;
        const std::int32_t count = std::int32_t{width} * depth;
        if (count < 0) {
            problem("block count " + std::to_string(width) + " x " + std::to_string(depth) + " is negative");
            return;
        }
        const std::size_t n = promisedRecords(count);
        if (!claim(n, kFieldSize<RoomBlock>, sizeof(RoomBlock), place_, kBlocks.many)) return;
        in_.readRecords(blocks, n);
        if (in_.failed()) {
            place_.list = &kBlocks;
            endsInside();
            place_.list = nullptr;
        }
    }

    void rooms(std::int32_t count, std::vector<Room>& rooms) {
        if (!ok_) return;
        // A room count below zero, or one in the millions that the file
        // cannot hold, is no project cut short but a file of another kind:
        // the first bytes of a text or a picture, read as a number.
        const std::uint64_t fits = in_.remaining() / smallestFileSize<Room>();
        if (count < 0 || (count >= kRoomsNoProjectHas && static_cast<std::uint64_t>(count) > fits)) {
            const std::string claimed =
                count < 0 ? std::to_string(count) : digitGroups(static_cast<std::uint64_t>(count));
            notAProject_ = true;
            error("its header claims " + claimed + " rooms in " + digitGroups(in_.size()) + " bytes");
            return;
        }
        const std::size_t n = promisedRecords(count);
        if (!claim(n, smallestFileSize<Room>(), sizeof(Room), place_, "rooms")) return;
        rooms.resize(n);
        for (std::size_t i = 0; i < n && ok_; ++i) {
            place_.room = static_cast<std::int64_t>(i);
            forEachField(rooms[i], *this);
        }
        place_.room = -1;
    }

    template <typename Record>
    void records(std::uint32_t count, std::vector<Record>& records, ListName name) {
        if (!ok_) return;
        const Place project{.section = "the project"};
        if (!claim(count, smallestFileSize<Record>(), sizeof(Record), project, name.many)) return;
        place_.list = &name;
        if constexpr (kIsByteRecord<Record>) {
            place_.part = Place::Part::Whole;
            in_.readRecords(records, count);
            if (in_.failed()) endsInside();
        } else {
            eachRecord(records, count);
        }
        place_.list = nullptr;
    }

private:
    // Each record is read as soon as it is made, while it is in the cache,
    // rather than all of them zero-filled first and then overwritten.
    template <typename Record>
    void eachRecord(std::vector<Record>& records, std::size_t n) {
        records.clear();
        records.reserve(n);
        place_.part = Place::Part::Record;
        place_.count = n;
        for (std::size_t i = 0; i < n && ok_; ++i) {
            place_.index = i;
            forEachField(blankAppended(records), *this);
        }
    }

    // A new record at the end of `records`, as default-constructed. An
    // object is copied from a blank one: the compiler zero-fills one that
    // large with a string instruction that is slow to start, a fifth of the
    // time of decoding a project of many lights, but copies it with a few
    // wide stores. Smaller records are zero-filled with those anyway.
    template <typename Record>
    static Record& blankAppended(std::vector<Record>& records) {
        if constexpr (std::is_same_v<Record, RoomObject>) {
            static constexpr RoomObject kBlank{};
            return records.emplace_back(kBlank);
        } else {
            return records.emplace_back();
        }
    }

    void readText(TokenString& text) {
        switch (in_.readText(text)) {
            case TextRead::Read: return;
            case TextRead::TooLong:
                problem("text is longer than " + std::to_string(kTokenStringMaxLength) + " characters");
                return;
            case TextRead::EndsInside: endsInside(); return;
        }
    }

    // Refuses `count` elements that cannot fit in the bytes left, or whose
    // records would take more memory than a file of this size may claim.
    bool claim(std::uint64_t count, std::size_t minFileBytes, std::size_t memoryBytes, const Place& where,
               std::string_view what) {
        if (count > in_.remaining() / minFileBytes) {
            return error(in_.endsInside(where.text()) + ": " + std::to_string(count) + " " + std::string(what) +
                         " need at least " + std::to_string(count * minFileBytes) + " bytes from byte " +
                         std::to_string(in_.offset()) + ", " + std::to_string(in_.remaining()) + " " +
                         std::string(plural(in_.remaining(), "byte is", "bytes are")) + " left");
        }
        const std::uint64_t memory = count * memoryBytes;
        if (memory > memoryBudget_) {
            return error(in_.problemAt(where.text(), std::to_string(count) + " " + std::string(what) +
                                                         " would take more memory than a file of this size can need"));
        }
        memoryBudget_ -= memory;
        return true;
    }

    void endsInside() { error(in_.endsInside(place_.text())); }
    void problem(const std::string& what) { error(in_.problemAt(place_.text(), what)); }

    bool error(std::string message) {
        error_ = std::move(message);
        ok_ = false;
        return false;
    }

    ByteReader in_;
    std::string error_;
    std::uint64_t memoryBudget_;
    Place place_;
    bool ok_ = true;
    bool notAProject_ = false;
};

}  // namespace

Expected<LoadedProject> decodeProject(std::span<const std::uint8_t> bytes) {
    return Decoder(ByteReader(bytes)).decode();
}

namespace {

// A file that this process has no room for is refused like one that cannot
// be read; nothing was changed yet.
template <typename Name, typename Load>
Expected<LoadedProject> refusingWhatDoesNotFit(Name name, Load load) {
    try {
        return load();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return Failure{"cannot load " + std::string(name()) + ": not enough memory"};
}

// Decodes the input, which `stillWhole` then says nothing changed meanwhile.
template <typename Check>
Expected<LoadedProject> decodeChecked(ByteReader in, std::string_view name, Check stillWhole) {
    Decoder decoder(in);
    Expected<LoadedProject> decoded = decoder.decode();
    if (auto whole = stillWhole(); !whole) return whole.failure();
    if (!decoded) {
        return Failure{std::string(name) +
                           (decoder.notAProject() ? " is not a project file: " : " is not a valid project: ") +
                           decoded.message(),
                       FailureKind::Malformed};
    }
    return decoded;
}

Expected<void> nothingToCheck() { return {}; }

// Reads the held file through reused pieces, or whole into `bytes`, and
// decodes it. A file that another program changed meanwhile (a read that
// ended early, a length or time that moved) is refused.
Expected<LoadedProject> decodeHeld(HeldFile& held, std::string_view name, InputBytes* bytes) {
    const ReadSome read = [&held](std::uint8_t* into, std::size_t size) { return held.readSome(into, size); };
    const auto unchanged = [&]() -> Expected<void> {
        if (held.unchanged()) return {};
        return Failure{"cannot read " + std::string(name) + ": " + kChangedWhileRead};
    };
    if (bytes != nullptr) {
        Expected<InputBytes> whole = file_system::readInput(read, held.size(), name);
        if (!whole) return whole.failure();
        *bytes = std::move(*whole);
        return decodeChecked(ByteReader(*bytes), name, unchanged);
    }
    FilePieces pieces(read, held.size(), std::string(name));
    return decodeChecked(ByteReader(pieces), name, [&]() -> Expected<void> {
        if (!pieces.error().empty()) return Failure{pieces.error()};
        return unchanged();
    });
}

}  // namespace

Expected<LoadedProject> loadProjectFile(const char* path, const LoadKeeps& keeps) {
    const auto name = [path] { return quotedName(path); };
    return refusingWhatDoesNotFit(name, [&]() -> Expected<LoadedProject> {
        HeldFile ownHeld;
        HeldFile& held = keeps.file ? *keeps.file : ownHeld;
        InputBytes ownBytes;
        InputBytes& bytes = keeps.bytes ? *keeps.bytes : ownBytes;
        const FileHold hold = keeps.file ? FileHold::Writing : FileHold::Reading;
        if (auto opened = openInput(path, hold, held, bytes); !opened) return opened.failure();
        if (!held) return decodeChecked(ByteReader(bytes), name(), nothingToCheck);
        return decodeHeld(held, name(), keeps.bytes);
    });
}

Expected<LoadedProject> loadProjectBytes(std::span<const std::uint8_t> bytes, std::string_view name) {
    return refusingWhatDoesNotFit([name] { return name; },
                                  [&] { return decodeChecked(ByteReader(bytes), name, nothingToCheck); });
}

int loadProject(const char* path, LoadedProject& out, LoadReport* report) {
    Expected<LoadedProject> loaded = loadProjectFile(path);
    if (report) *report = {};
    if (!loaded) {
        if (report) report->error = loaded.message();
        return loaded.failure().kind == FailureKind::Malformed ? kLoadMalformed : kLoadCannotOpen;
    }
    out = std::move(*loaded);
    return 0;
}

}  // namespace vesmarel
