#include "cli/output/project_diff.h"

#include <algorithm>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "cli/text/text.h"
#include "project/format/byte_writer.h"
#include "project/format/record_layout.h"
#include "project/format/saver.h"

namespace vesmarel::cli {

namespace {

using Json = nlohmann::ordered_json;

// Fields as the file stores them, for counting differing bytes.
template <typename... Fields>
std::vector<std::uint8_t> bytesOf(const Fields&... fields) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes, 0);
    ByteWriter writer(sink);
    writer.writeAll(fields...);
    writer.finish();
    return bytes;
}

std::vector<std::uint8_t> wordBytes(const std::vector<std::int16_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::int16_t w : words) {
        const auto one = bytesOf(w);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

template <typename Record>
std::vector<std::uint8_t> recordBytes(const std::vector<Record>& records) {
    std::vector<std::uint8_t> bytes;
    for (const Record& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
}

// Bytes that differ where both have them, plus the bytes only one has.
std::uint64_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::uint64_t n = std::max(a.size(), b.size()) - common;
    for (std::size_t i = 0; i < common; ++i) n += a[i] != b[i];
    return n;
}

std::string listText(const Json& values) {
    std::string text = "(";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i].dump();
    return text + ")";
}

template <typename T>
Json valueJson(const T& v) {
    return Json(v);
}
Json valueJson(RawFloat f) { return std::isfinite(f.value()) ? Json(f.value()) : Json(nullptr); }

template <typename T>
std::string valueText(const T& v) {
    const Json j = valueJson(v);
    return j.is_array() ? listText(j) : j.dump();
}
std::string valueText(RawFloat f) { return floatText(f.value()); }

// Collects the differences of one place (a room, a static, an object).
class Collector {
public:
    Collector(std::vector<Difference>& out, Difference where) : out_(out), where_(std::move(where)) {}

    Collector at(std::optional<std::size_t> staticIndex, std::optional<std::size_t> object) const {
        Difference where = where_;
        where.staticIndex = staticIndex;
        where.object = object;
        return Collector(out_, where);
    }

    template <typename T>
    void field(const char* name, const T& a, const T& b) {
        if (!(a == b)) add(name, valueJson(a), valueJson(b), valueText(a), valueText(b));
    }

    void add(const std::string& name, Json a, Json b, std::string aText, std::string bText) {
        Difference d = where_;
        d.field = name;
        d.oldValue = std::move(a);
        d.newValue = std::move(b);
        d.oldText = std::move(aText);
        d.newText = std::move(bText);
        out_.push_back(std::move(d));
    }

    void bytes(const std::string& name, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        const std::uint64_t n = differingBytes(a, b);
        if (n == 0) return;
        add(name, a.size(), b.size(), countOf(a.size(), "byte", "bytes"), countOf(b.size(), "byte", "bytes"));
        out_.back().bytesDiffering = n;
    }

    void presence(bool inA) { add("present", inA, !inA, inA ? "yes" : "no", inA ? "no" : "yes"); }

private:
    std::vector<Difference>& out_;
    Difference where_;
};

// A value as the file stores it and as messages show it.
struct Shown {
    std::vector<std::uint8_t> bytes;
    Json value;
    std::string text;
};

template <typename T>
Shown shown(const T& v) {
    return {bytesOf(v), valueJson(v), valueText(v)};
}

// A fixed-width field: its bytes decide whether it differs; a field that
// only the other record stores counts as zero.
struct FieldValue {
    Shown value, zero;
};

using Bytes = std::vector<std::uint8_t>;

// One part of a record as forEachField hands it over, in file order, under
// the name that the comparison calls it by: a named field, a block compared
// byte by byte (a list's words, its records of plain bytes, the grid), or a
// list of records compared one by one.
struct Part {
    std::string name;
    std::variant<FieldValue, Bytes, std::span<const RoomStatic>, std::span<const RoomObject>> value;
};

// Collects a record's parts. A list is taken with all the records it holds.
class Parts {
public:
    template <typename... T>
    void namedFields(NamedField<T>... named) {
        (add(named.name, named.value), ...);
    }

    template <typename Record>
    void list(std::int16_t, const std::vector<std::int16_t>& words, const std::vector<Record>& records, ListName name) {
        // A list's words go by the name of its records: entryWords, staticWords, objectWords.
        parts.push_back({std::string(name.one) + "Words", wordBytes(words)});
        if constexpr (kIsByteRecord<Record>) {
            parts.push_back({name.many, recordBytes(records)});
        } else {
            parts.push_back({name.many, std::span(records)});
        }
    }
    void grid(std::int16_t, std::int16_t, const std::vector<RoomBlock>& blocks) {
        parts.push_back({"blocks", recordBytes(blocks)});
    }

    std::vector<Part> parts;

private:
    template <typename T>
    void add(const char* name, const T& v) {
        parts.push_back({name, FieldValue{shown(v), shown(T{})}});
    }
};

template <typename Record>
std::vector<Part> partsOf(const Record& record) {
    Parts parts;
    forEachField(record, parts);
    return std::move(parts.parts);
}

// What a record that lacks `part` is compared as: zero for a field, nothing
// for a block or a list.
Part absent(const Part& part) {
    const auto none = [](const auto& value) -> decltype(Part::value) {
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, FieldValue>) {
            return FieldValue{value.zero, value.zero};
        } else {
            return Value{};
        }
    };
    return {part.name, std::visit(none, part.value)};
}

// The parts of two records of one kind, paired by name: those of `a` in
// its order, then those that only `b` has.
std::vector<std::pair<Part, Part>> pairedByName(std::vector<Part> a, std::vector<Part> b) {
    std::vector<std::pair<Part, Part>> pairs;
    for (Part& inA : a) {
        const auto inB = std::find_if(b.begin(), b.end(), [&](const Part& p) { return p.name == inA.name; });
        if (inB == b.end()) {
            Part none = absent(inA);
            pairs.emplace_back(std::move(inA), std::move(none));
        } else {
            pairs.emplace_back(std::move(inA), std::move(*inB));
            b.erase(inB);
        }
    }
    for (Part& onlyInB : b) {
        Part none = absent(onlyInB);
        pairs.emplace_back(std::move(none), std::move(onlyInB));
    }
    return pairs;
}

// Writes a field's value in a message where its plain text would not do.
using FieldText = std::string (*)(const std::string& name, const Json& value, const std::string& plain);

void diffValues(Collector& c, const std::string& name, const FieldValue& a, const FieldValue& b,
                FieldText text = nullptr) {
    if (a.value.bytes == b.value.bytes) return;
    const Shown &shownA = a.value, &shownB = b.value;
    c.add(name, shownA.value, shownB.value, text ? text(name, shownA.value, shownA.text) : shownA.text,
          text ? text(name, shownB.value, shownB.text) : shownB.text);
}

// Two records whose parts are all fields.
template <typename Record>
void diffFields(Collector& c, const Record& a, const Record& b, FieldText text = nullptr) {
    for (const auto& [partA, partB] : pairedByName(partsOf(a), partsOf(b)))
        diffValues(c, partA.name, std::get<FieldValue>(partA.value), std::get<FieldValue>(partB.value), text);
}

// A static's colour reads as its word and its three channels.
std::string staticFieldText(const std::string& name, const Json& value, const std::string& plain) {
    return name == "colour" ? staticColourText(value.get<std::uint16_t>()) : plain;
}

void diffStatic(Collector c, const RoomStatic& a, const RoomStatic& b) { diffFields(c, a, b, staticFieldText); }

// The part of an object that its type stores.
std::vector<std::uint8_t> payloadOf(const RoomObject& o) {
    switch (storedPart(o.type)) {
        case ObjectPart::PayloadA: return bytesOf(o.payloadA);
        case ObjectPart::PayloadB: return bytesOf(o.payloadB);
        case ObjectPart::PayloadC: return bytesOf(o.payloadC);
        default: return {};
    }
}

void diffObject(Collector c, const RoomObject& a, const RoomObject& b) {
    c.field("type", a.type, b.type);
    const bool lightA = storedPart(a.type) == ObjectPart::Light, lightB = storedPart(b.type) == ObjectPart::Light;
    if (lightA && lightB) diffFields(c, a.light, b.light);
    c.bytes("payload", payloadOf(a), payloadOf(b));
}

template <typename Record, typename Diff>
void diffRecords(Collector& room, std::span<const Record> a, std::span<const Record> b, bool statics, Diff diff) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        Collector c = room.at(statics ? std::optional(i) : std::nullopt, statics ? std::nullopt : std::optional(i));
        if (i >= a.size() || i >= b.size()) {
            c.presence(i < a.size());
        } else {
            diff(c, a[i], b[i]);
        }
    }
}

void diffValues(Collector& c, const std::string& name, const Bytes& a, const Bytes& b) { c.bytes(name, a, b); }
void diffValues(Collector& c, const std::string&, std::span<const RoomStatic> a, std::span<const RoomStatic> b) {
    diffRecords(c, a, b, true, diffStatic);
}
void diffValues(Collector& c, const std::string&, std::span<const RoomObject> a, std::span<const RoomObject> b) {
    diffRecords(c, a, b, false, diffObject);
}

// Two parts of one name, which are therefore of one kind.
void diffPart(Collector& c, const Part& a, const Part& b) {
    std::visit(
        [&](const auto& valueA) { diffValues(c, a.name, valueA, std::get<std::decay_t<decltype(valueA)>>(b.value)); },
        a.value);
}

// The name reads as text; bytes after its end can differ under equal texts.
void diffRoomName(Collector& c, const Room& a, const Room& b) {
    if (a.nameText() != b.nameText()) {
        c.add("name", windows1252ToUtf8(a.nameText()), windows1252ToUtf8(b.nameText()),
              "'" + printableText(a.nameText()) + "'", "'" + printableText(b.nameText()) + "'");
    } else {
        c.bytes("name bytes after the end of the name", bytesOf(a.name), bytesOf(b.name));
    }
}

// Whether a room is outside is read from its flags, and shown before them.
void diffOutside(Collector& c, const Room& a, const Room& b) {
    if (a.isOutside() != b.isOutside())
        c.add("outside", a.isOutside(), b.isOutside(), a.isOutside() ? "yes" : "no", b.isOutside() ? "yes" : "no");
}

// An empty slot stores its mark alone: the other room's fields are compared
// with zeros and its lists with nothing, which is what an empty slot holds.
void diffRoom(std::vector<Difference>& out, std::int32_t index, const Room& a, const Room& b) {
    Difference where;
    where.room = index;
    where.roomName = a.isEmptySlot() ? b.nameText() : a.nameText();
    Collector c(out, where);
    for (const auto& [partA, partB] : pairedByName(partsOf(a), partsOf(b))) {
        if (partA.name == "name") {
            diffRoomName(c, a, b);
            continue;
        }
        if (partA.name == "flags") diffOutside(c, a, b);
        diffPart(c, partA, partB);
    }
}

std::vector<std::uint8_t> slotBytes(const std::vector<ProjectSlot>& slots) {
    std::vector<std::uint8_t> bytes;
    for (const ProjectSlot& s : slots) {
        const auto one = encodeSlot(s);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Everything outside the rooms, as blocks of bytes.
void diffRest(std::vector<Difference>& out, const LoadedProject& fa, const LoadedProject& fb) {
    const Project& a = fa.project;
    const Project& b = fb.project;
    Collector c(out, {});
    c.bytes("header", bytesOf(a.header, a.valueA), bytesOf(b.header, b.valueA));
    c.field("roomCount", a.roomCount, b.roomCount);
    c.bytes("project values and tables", bytesOf(a.valueB, a.valueC, a.valueD, a.arrayA, a.valueE, a.arrayB),
            bytesOf(b.valueB, b.valueC, b.valueD, b.arrayA, b.valueE, b.arrayB));
    c.bytes("textA", bytesOf(a.textA), bytesOf(b.textA));
    c.field("itemCount", a.itemCount, b.itemCount);
    c.bytes("items", recordBytes(a.items), recordBytes(b.items));
    c.bytes("textB", bytesOf(a.textB), bytesOf(b.textB));
    c.field("slotCount", a.slotCount, b.slotCount);
    c.bytes("slots", slotBytes(a.slots), slotBytes(b.slots));
    c.bytes("closing values and tables", bytesOf(a.valueF, a.arrayC, a.arrayD, a.arrayE, a.arrayF, a.arrayG),
            bytesOf(b.valueF, b.arrayC, b.arrayD, b.arrayE, b.arrayF, b.arrayG));
    c.bytes("bulk table", bytesOf(*fa.bulkTable), bytesOf(*fb.bulkTable));
    c.bytes("trailer", bytesOf(*fa.trailer), bytesOf(*fb.trailer));
    c.field("bytes after the trailer", fa.bytesAfterTrailer, fb.bytesAfterTrailer);
}

}  // namespace

std::vector<Difference> diffProjects(const LoadedProject& a, const LoadedProject& b) {
    std::vector<Difference> out;
    const auto& roomsA = a.project.rooms;
    const auto& roomsB = b.project.rooms;
    for (std::size_t i = 0; i < std::max(roomsA.size(), roomsB.size()); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        if (i < roomsA.size() && i < roomsB.size()) {
            diffRoom(out, index, roomsA[i], roomsB[i]);
            continue;
        }
        Difference where;
        where.room = index;
        where.roomName = (i < roomsA.size() ? roomsA[i] : roomsB[i]).nameText();
        Collector(out, where).presence(i < roomsA.size());
    }
    diffRest(out, a, b);
    return out;
}

std::string differenceLine(const Difference& d) {
    std::string line;
    if (d.room) {
        line = "room " + std::to_string(*d.room);
        if (!d.roomName.empty()) line += " '" + printableText(d.roomName) + "'";
        line += " ";
    }
    if (d.staticIndex) line += "static " + std::to_string(*d.staticIndex) + " ";
    if (d.object) line += "object " + std::to_string(*d.object) + " ";
    line += d.field + ": ";
    if (d.bytesDiffering) {
        line += countOf(*d.bytesDiffering, "byte differs", "bytes differ");
        if (d.oldText != d.newText) line += " (" + d.oldText + " -> " + d.newText + ")";
        return line;
    }
    return line + d.oldText + " -> " + d.newText;
}

Json differenceJson(const Difference& d) {
    Json j;
    j["room"] = d.room ? Json(*d.room) : Json(nullptr);
    j["static"] = d.staticIndex ? Json(*d.staticIndex) : Json(nullptr);
    j["object"] = d.object ? Json(*d.object) : Json(nullptr);
    j["field"] = d.field;
    if (d.bytesDiffering) {
        j["bytesDiffering"] = *d.bytesDiffering;
        j["oldBytes"] = d.oldValue;
        j["newBytes"] = d.newValue;
    } else {
        j["old"] = d.oldValue;
        j["new"] = d.newValue;
    }
    return j;
}

}  // namespace vesmarel::cli
