// Each record's layout on disk, written once. forEachField(record, a) hands
// the archive `a` the record's fields in file order; the loader's archive
// reads them, the saver's writes them and a third adds up their sizes, so
// where a field lies, how wide it is and when it is present is decided here
// alone. A condition tests only fields that the archive has already been
// handed, so a reading archive has read them by then.
//
// An archive offers:
//   a(fields...)                 fixed-width fields in a row, or one TokenString
//   fields(a, field(name, f)...) named fixed-width fields in a row: an archive
//                                with namedFields(...) is handed the names too
//   a(named(text, "its text"))   a TokenString that messages call by its own name
//   a.section("the trailer")     names the part of the file that follows, for messages
//   a.list(count, words, records, name)
//                                a room's list: a 16-bit count, and when it is
//                                positive that many 16-bit values and then as
//                                many records
//   a.grid(width, depth, blocks) a room's width * depth blocks
//   a.rooms(count, rooms)        the 32-bit count's room records
//   a.records(count, records, name)
//                                a 32-bit count's project-wide records
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "project/format/field_size.h"
#include "project/format/project_format.h"

namespace vesmarel {

// How messages call a list and one of its records.
struct ListName {
    const char* one;
    const char* many;
};

template <typename Text>
struct Named {
    Text& text;
    const char* name;
};

template <typename Text>
Named<Text> named(Text& text, const char* name) {
    return {text, name};
}

// A fixed-width field with the name that comparisons call it by.
template <typename T>
struct NamedField {
    T& value;
    const char* name;
};

template <typename T>
NamedField<T> field(const char* name, T& value) {
    return {value, name};
}

// Hands `a` fields in a row, with their names when it takes them.
template <typename Archive, typename... T>
void fields(Archive& a, NamedField<T>... named) {
    if constexpr (requires { a.namedFields(named...); }) {
        a.namedFields(named...);
    } else {
        a(named.value...);
    }
}

template <typename LightPartT, typename Archive>
requires std::is_same_v<std::remove_const_t<LightPartT>, LightPart>
void forEachField(LightPartT& l, Archive& a) {
    fields(a, field("x", l.x), field("z", l.z), field("wordA", l.wordA), field("wordB", l.wordB), field("y", l.y),
           field("wordC", l.wordC), field("valueA", l.valueA), field("wordD", l.wordD), field("valueB", l.valueB),
           field("valueC", l.valueC), field("valueD", l.valueD), field("arrayA", l.arrayA),
           field("intensity", l.intensity), field("inner", l.inner), field("outer", l.outer), field("pitch", l.pitch),
           field("yaw", l.yaw), field("innerRange", l.innerRange), field("outerRange", l.outerRange),
           field("colour", l.colour), field("byteA", l.byteA));
}

// The type code alone decides which part follows it.
template <typename RoomObjectT, typename Archive>
requires std::is_same_v<std::remove_const_t<RoomObjectT>, RoomObject>
void forEachField(RoomObjectT& o, Archive& a) {
    a(o.type);
    switch (storedPart(o.type)) {
        case ObjectPart::Light: forEachField(o.light, a); break;
        case ObjectPart::PayloadA: a(o.payloadA); break;
        case ObjectPart::PayloadB: a(o.payloadB); break;
        case ObjectPart::PayloadC: a(o.payloadC); break;
        case ObjectPart::None: break;
    }
}

template <typename RoomStaticT, typename Archive>
requires std::is_same_v<std::remove_const_t<RoomStaticT>, RoomStatic>
void forEachField(RoomStaticT& s, Archive& a) {
    fields(a, field("kind", s.kind), field("x", s.x), field("z", s.z), field("wordA", s.wordA), field("wordB", s.wordB),
           field("y", s.y), field("wordC", s.wordC), field("wordD", s.wordD), field("wordE", s.wordE),
           field("wordF", s.wordF), field("valueA", s.valueA), field("valueB", s.valueB), field("valueC", s.valueC),
           field("wordG", s.wordG), field("wordH", s.wordH), field("wordI", s.wordI), field("colour", s.colour),
           field("wordJ", s.wordJ));
    if (s.kind == kStaticKindWithExtra) fields(a, field("extra", s.extra));
}

// An empty slot is its mark alone.
template <typename RoomT, typename Archive>
requires std::is_same_v<std::remove_const_t<RoomT>, Room>
void forEachField(RoomT& r, Archive& a) {
    fields(a, field("emptyMark", r.emptyMark));
    if (r.isEmptySlot()) return;
    fields(a, field("name", r.name), field("valueA", r.valueA), field("valueB", r.valueB), field("valueC", r.valueC),
           field("triple", r.triple), field("wordA", r.wordA), field("wordB", r.wordB), field("gridWidth", r.gridWidth),
           field("gridDepth", r.gridDepth), field("wordC", r.wordC), field("wordD", r.wordD), field("wordE", r.wordE),
           field("entryCount", r.entryCount));
    a.list(r.entryCount, r.entryWords, r.entries, ListName{"entry", "entries"});
    fields(a, field("staticCount", r.staticCount));
    a.list(r.staticCount, r.staticWords, r.statics, ListName{"static", "statics"});
    fields(a, field("ambient", r.ambient), field("objectCount", r.objectCount));
    a.list(r.objectCount, r.objectWords, r.objects, ListName{"object", "objects"});
    fields(a, field("wordF", r.wordF), field("flags", r.flags), field("byteA", r.byteA), field("byteB", r.byteB),
           field("byteC", r.byteC), field("wordG", r.wordG));
    a.grid(r.gridWidth, r.gridDepth, r.blocks);
}

// An empty slot is its mark alone.
template <typename ProjectSlotT, typename Archive>
requires std::is_same_v<std::remove_const_t<ProjectSlotT>, ProjectSlot>
void forEachField(ProjectSlotT& s, Archive& a) {
    a(s.inUse);
    if (s.inUse == 0) return;
    a(named(s.text, "its text"));
    a(s.valueA, s.wordA, s.wordB, s.wordC, s.wordD, s.arrayA, s.arrayB);
}

// The whole file: the project's records with the two fixed blocks that live
// outside it.
template <typename ProjectT, typename BulkTableT, typename TrailerT, typename Archive>
void forEachField(ProjectT& p, BulkTableT& bulk, TrailerT& trailerBytes, Archive& a) {
    a.section("the file header");
    a(p.header, p.valueA, p.roomCount);
    a.rooms(p.roomCount, p.rooms);
    a.section("the project tables");
    a(p.valueB, p.valueC, bulk, p.valueD, p.arrayA, p.valueE, p.arrayB);
    a.section("text A");
    a(p.textA);
    a.section("the item count");
    a(p.itemCount);
    a.records(p.itemCount, p.items, ListName{"item", "items"});
    a.section("text B");
    a(p.textB);
    a.section("the slot count");
    a(p.slotCount);
    a.records(p.slotCount, p.slots, ListName{"slot", "slots"});
    a.section("the closing tables");
    a(p.valueF, p.arrayC, p.arrayD, p.arrayE, p.arrayF, p.arrayG);
    a.section("the trailer");
    a(trailerBytes);
}

// Records that the file holds as plain bytes, with no fields of their own.
template <typename Record>
inline constexpr bool kIsByteRecord = false;
template <std::size_t N>
inline constexpr bool kIsByteRecord<std::array<std::uint8_t, N>> = true;

// The lists of records held in memory, as an archive that writes or
// measures them takes them: exactly the records that their counts promise,
// refusing (std::out_of_range) a count beyond the records held. Derived
// provides words(span) for a list's 16-bit values and byteRecords(span) for
// records of plain bytes; records with fields go through forEachField.
template <typename Derived>
class PromisedLists {
public:
    void section(const char*) {}

    template <typename Record>
    void list(std::int16_t count, const std::vector<std::int16_t>& words, const std::vector<Record>& records,
              ListName) {
        const std::size_t n = promisedRecords(count);
        self().words(firstOf(words, n));
        each(firstOf(records, n));
    }
    void grid(std::int16_t width, std::int16_t depth, const std::vector<RoomBlock>& blocks) {
        each(firstOf(blocks, promisedRecords(std::int32_t{width} * depth)));
    }
    void rooms(std::int32_t count, const std::vector<Room>& rooms) { each(firstOf(rooms, promisedRecords(count))); }
    template <typename Record>
    void records(std::uint32_t count, const std::vector<Record>& records, ListName) {
        each(firstOf(records, count));
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    template <typename Record>
    void each(std::span<const Record> records) {
        if constexpr (kIsByteRecord<Record>) {
            self().byteRecords(records);
        } else {
            for (const Record& record : records) forEachField(record, self());
        }
    }
};

// Adds up the bytes that fields take in the file.
class FieldSizes : public PromisedLists<FieldSizes> {
public:
    template <typename... Fields>
    void operator()(const Fields&... fields) {
        size_ += (sizeOf(fields) + ...);
    }
    void operator()(Named<const TokenString> text) { size_ += sizeOf(text.text); }

    void words(std::span<const std::int16_t> words) { size_ += kFieldSize<std::int16_t> * words.size(); }
    template <std::size_t N>
    void byteRecords(std::span<const std::array<std::uint8_t, N>> records) {
        size_ += N * records.size();
    }

    std::size_t size() const { return size_; }

private:
    template <typename Field>
    static constexpr std::size_t sizeOf(const Field&) {
        static_assert(kFieldSize<Field> > 0);
        return kFieldSize<Field>;
    }
    static std::size_t sizeOf(const TokenString& text) { return text.size() + 1; }  // its closing space

    std::size_t size_ = 0;
};

// The bytes that `record` takes in the file.
template <typename Record>
std::size_t fileSize(const Record& record) {
    FieldSizes sizes;
    forEachField(record, sizes);
    return sizes.size();
}

// The fewest bytes a record of its kind can take: an empty room or project
// slot, a static without extra values, a bare object code.
template <typename Record>
std::size_t smallestFileSize() {
    if constexpr (kIsByteRecord<Record>) {
        return kFieldSize<Record>;
    } else if constexpr (std::is_same_v<Record, Room>) {
        Room emptySlot;
        emptySlot.emptyMark = kEmptyRoomMark;
        return fileSize(emptySlot);
    } else {
        return fileSize(Record{});
    }
}

}  // namespace vesmarel
