/*
 * Compares two loaded projects and lists every difference as a Difference record: where it is
 * (room, static, object), the field, and the old and new values as JSON and as text. Rooms are
 * compared index by index, then everything outside the rooms. A Collector carries the location and
 * appends records. Plain fields are compared by value. Blocks and records are compared by their
 * stored bytes, and for those the number of differing bytes is kept as well. differenceLine and
 * differenceJson render the records for people and for JSON output.
 */
#include "cli/project_diff.h"

#include <algorithm>
#include <cstring>

#include "cli/text.h"
#include "project/byte_writer.h"
#include "project/record_layout.h"

namespace vesmarel::cli {

namespace {

using Json = nlohmann::ordered_json;

// Fields as the file stores them, for counting differing bytes.
template <typename... Fields>
std::vector<std::uint8_t> bytesOf(const Fields&... fields) {
    // Writes the fields through ByteWriter into a vector, so values compare in their stored layout
    // rather than as C++ objects.
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes, 0);
    ByteWriter writer(sink);
    writer.writeAll(fields...);
    writer.finish();
    return bytes;
}

// Concatenates each word's stored encoding, in order, giving the list's bytes in sequence.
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
    // Each record is iterated as its own bytes and appended, so the whole list reads as one block.
    for (const Record& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    return bytes;
}

// Bytes that differ where both have them, plus the bytes only one has.
std::uint64_t differingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Example: a = {1, 2, 3} and b = {1, 9} give common 2, a start of 1 for the extra byte, and 1
    // more for 2 against 9, so 2.
    const std::size_t common = std::min(a.size(), b.size());
    std::uint64_t n = std::max(a.size(), b.size()) - common;
    for (std::size_t i = 0; i < common; ++i) n += a[i] != b[i];
    return n;
}

std::string listText(const Json& values) {
    std::string text = "(";
    // Example: a JSON array [1, 2] becomes "(1, 2)".
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + values[i].dump();
    return text + ")";
}

template <typename T>
Json valueJson(const T& v) {
    return Json(v);
}
// JSON has no NaN or infinity, so a non-finite float becomes null in JSON, while its text still
// comes from floatText.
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

    // Returns a copy for one static or object of the same room; the original Collector's location
    // is left as it is.
    Collector at(std::optional<std::size_t> staticIndex, std::optional<std::size_t> object) const {
        Difference where = where_;
        where.staticIndex = staticIndex;
        where.object = object;
        return Collector(out_, where);
    }

    template <typename T>
    void field(const char* name, const T& a, const T& b) {
        // Adds a record only when the values differ; a T used here needs operator== and a
        // valueJson form.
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
        // For a block the old and new values are its sizes, not its contents. Equal sizes with
        // differing bytes are still reported, and bytesDiffering is set on the record just pushed.
        add(name, a.size(), b.size(), std::to_string(a.size()) + " bytes", std::to_string(b.size()) + " bytes");
        out_.back().bytesDiffering = n;
    }

    // The old value is whether the item is in A, the new one the opposite; an item only in A reads
    // "yes -> no".
    void presence(bool inA) { add("present", inA, !inA, inA ? "yes" : "no", inA ? "no" : "yes"); }

private:
    std::vector<Difference>& out_;
    Difference where_;
};

// One field of a record as forEachField names it: its bytes decide whether
// it differs; a field that only the other record stores counts as zero.
struct NamedValue {
    const char* name;
    // zeroBytes, zero and zeroText describe a value-initialised field. They stand in for the side
    // whose record lacks this field.
    std::vector<std::uint8_t> bytes, zeroBytes;
    Json value, zero;
    std::string text, zeroText;
};

// Collects a record's named fields in file order.
class NamedValues {
public:
    // The fold calls add once per NamedField given, left to right, so values keeps the order in
    // which they are passed.
    template <typename... T>
    void namedFields(NamedField<T>... named) {
        (add(named.name, named.value), ...);
    }

    std::vector<NamedValue> values;

private:
    template <typename T>
    void add(const char* name, const T& v) {
        // A value-initialised T, the value a missing field is compared as.
        const T zero{};
        values.push_back(
            {name, bytesOf(v), bytesOf(zero), valueJson(v), valueJson(zero), valueText(v), valueText(zero)});
    }
};

template <typename Record>
std::vector<NamedValue> namedValues(const Record& record) {
    NamedValues values;
    forEachField(record, values);
    return values.values;
}

// The fields of two records of one kind, by name in file order; `text` (if
// given) writes a field's value in a message.
void diffFields(Collector& c, const std::vector<NamedValue>& a, const std::vector<NamedValue>& b,
                std::string (*text)(const char* name, const Json& value, const std::string& plain) = nullptr) {
    // Finds a field by the content of its name, not by pointer, since the two lists come from
    // different records.
    const auto find = [](const std::vector<NamedValue>& in, const char* name) {
        return std::find_if(in.begin(), in.end(),
                            [name](const NamedValue& v) { return std::strcmp(v.name, name) == 0; });
    };
    // Field names in A's order, then the names only B has, so each field is compared once.
    std::vector<const char*> names;
    for (const NamedValue& v : a) names.push_back(v.name);
    for (const NamedValue& v : b)
        if (find(a, v.name) == a.end()) names.push_back(v.name);
    for (const char* name : names) {
        const auto ia = find(a, name), ib = find(b, name);
        const NamedValue& some = ia != a.end() ? *ia : *ib;
        const bool inA = ia != a.end(), inB = ib != b.end();
        const auto& bytesA = inA ? ia->bytes : some.zeroBytes;
        const auto& bytesB = inB ? ib->bytes : some.zeroBytes;
        // Fields compare by their bytes, not their JSON. A field only B has, holding its zero
        // value, matches zeroBytes and is not reported.
        if (bytesA == bytesB) continue;
        const Json& valueA = inA ? ia->value : some.zero;
        const Json& valueB = inB ? ib->value : some.zero;
        std::string textA = inA ? ia->text : some.zeroText, textB = inB ? ib->text : some.zeroText;
        // The callback may replace the plain texts; the JSON values are kept as they are.
        if (text) {
            textA = text(name, valueA, textA);
            textB = text(name, valueB, textB);
        }
        c.add(name, valueA, valueB, std::move(textA), std::move(textB));
    }
}

// A static's colour reads as its word and its three channels.
std::string staticFieldText(const char* name, const Json& value, const std::string& plain) {
    // Only "colour" gets its own text; every other static field keeps its plain text.
    return std::strcmp(name, "colour") == 0 ? staticColourText(value.get<std::uint16_t>()) : plain;
}

void diffStatic(Collector c, const RoomStatic& a, const RoomStatic& b) {
    diffFields(c, namedValues(a), namedValues(b), staticFieldText);
}

void diffLight(Collector c, const LightPart& a, const LightPart& b) { diffFields(c, namedValues(a), namedValues(b)); }

// The part of an object that its type stores.
std::vector<std::uint8_t> payloadOf(const RoomObject& o) {
    // Only the part the type selects is compared; for any other part the result is empty, so two
    // such objects never differ here.
    switch (storedPart(o.type)) {
        case ObjectPart::PayloadA: return bytesOf(o.payloadA);
        case ObjectPart::PayloadB: return bytesOf(o.payloadB);
        case ObjectPart::PayloadC: return bytesOf(o.payloadC);
        default: return {};
    }
}

void diffObject(Collector c, const RoomObject& a, const RoomObject& b) {
    c.field("type", a.type, b.type);
    // Lights are compared field by field only when both types store a light; a change of type is
    // reported by the "type" field above.
    const bool lightA = storedPart(a.type) == ObjectPart::Light, lightB = storedPart(b.type) == ObjectPart::Light;
    if (lightA && lightB) diffLight(c, a.light, b.light);
    c.bytes("payload", payloadOf(a), payloadOf(b));
}

template <typename Record, typename Diff>
void diffRecords(Collector& room, const std::vector<Record>& a, const std::vector<Record>& b, bool statics, Diff diff) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // For statics the position goes into staticIndex, otherwise into object; the other stays
        // empty.
        Collector c = room.at(statics ? std::optional(i) : std::nullopt, statics ? std::nullopt : std::optional(i));
        // Past the end of the shorter list, the item exists on one side only and is reported as
        // present or absent.
        if (i >= a.size() || i >= b.size()) {
            c.presence(i < a.size());
        } else {
            diff(c, a[i], b[i]);
        }
    }
}

void diffRoom(std::vector<Difference>& out, std::int32_t index, const Room& a, const Room& b) {
    Difference where;
    where.room = index;
    where.roomName = a.isEmptySlot() ? b.nameText() : a.nameText();
    Collector c(out, where);
    c.field("emptyMark", a.emptyMark, b.emptyMark);
    // When the texts match, comparing the whole name field can only find bytes after the text's
    // end, hence that field name.
    if (a.nameText() != b.nameText()) {
        c.add("name", windows1252ToUtf8(a.nameText()), windows1252ToUtf8(b.nameText()),
              "'" + printableText(a.nameText()) + "'", "'" + printableText(b.nameText()) + "'");
    } else {
        c.bytes("name bytes after the end of the name", bytesOf(a.name), bytesOf(b.name));
    }
    c.field("valueA", a.valueA, b.valueA);
    c.field("valueB", a.valueB, b.valueB);
    c.field("valueC", a.valueC, b.valueC);
    c.field("triple", a.triple, b.triple);
    c.field("wordA", a.wordA, b.wordA);
    c.field("wordB", a.wordB, b.wordB);
    c.field("gridWidth", a.gridWidth, b.gridWidth);
    c.field("gridDepth", a.gridDepth, b.gridDepth);
    c.field("wordC", a.wordC, b.wordC);
    c.field("wordD", a.wordD, b.wordD);
    c.field("wordE", a.wordE, b.wordE);
    c.field("entryCount", a.entryCount, b.entryCount);
    c.bytes("entryWords", wordBytes(a.entryWords), wordBytes(b.entryWords));
    c.bytes("entries", recordBytes(a.entries), recordBytes(b.entries));
    c.field("staticCount", a.staticCount, b.staticCount);
    c.bytes("staticWords", wordBytes(a.staticWords), wordBytes(b.staticWords));
    // Differences are appended in the order of these calls, so a room's lines follow this order.
    diffRecords(c, a.statics, b.statics, true, diffStatic);
    c.field("ambient", a.ambient, b.ambient);
    c.field("objectCount", a.objectCount, b.objectCount);
    c.bytes("objectWords", wordBytes(a.objectWords), wordBytes(b.objectWords));
    diffRecords(c, a.objects, b.objects, false, diffObject);
    c.field("wordF", a.wordF, b.wordF);
    // Compared as the derived yes/no rather than through the fields it is derived from.
    if (a.isOutside() != b.isOutside())
        c.add("outside", a.isOutside(), b.isOutside(), a.isOutside() ? "yes" : "no", b.isOutside() ? "yes" : "no");
    c.field("flags", a.flags, b.flags);
    c.field("byteA", a.byteA, b.byteA);
    c.field("byteB", a.byteB, b.byteB);
    c.field("byteC", a.byteC, b.byteC);
    c.field("wordG", a.wordG, b.wordG);
    c.bytes("blocks", recordBytes(a.blocks), recordBytes(b.blocks));
}

std::vector<std::uint8_t> slotBytes(const std::vector<ProjectSlot>& slots) {
    std::vector<std::uint8_t> bytes;
    for (const ProjectSlot& s : slots) {
        // Each slot's fields are written in this order and appended, so slots compare as one byte
        // block.
        const auto one = bytesOf(s.inUse, s.text, s.valueA, s.wordA, s.wordB, s.wordC, s.wordD, s.arrayA, s.arrayB);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Everything outside the rooms, as blocks of bytes.
void diffRest(std::vector<Difference>& out, const ComparedFile& fa, const ComparedFile& fb) {
    const Project& a = fa.loaded->project;
    const Project& b = fb.loaded->project;
    // An empty location: its lines carry no room, static or object prefix, and its JSON has null
    // for all three.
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
    // bulkTable and trailer are dereferenced, so both loaded projects must have them.
    c.bytes("bulk table", bytesOf(*fa.loaded->bulkTable), bytesOf(*fb.loaded->bulkTable));
    c.bytes("trailer", bytesOf(*fa.loaded->trailer), bytesOf(*fb.loaded->trailer));
    c.field("bytes after the trailer", fa.bytesAfterTrailer, fb.bytesAfterTrailer);
}

}  // namespace

std::vector<Difference> diffProjects(const ComparedFile& a, const ComparedFile& b) {
    std::vector<Difference> out;
    const auto& roomsA = a.loaded->project.rooms;
    const auto& roomsB = b.loaded->project.rooms;
    // Rooms are compared by index up to the longer list; rooms only one project has are reported
    // as present or absent.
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
    // Project-wide differences come after all room differences.
    diffRest(out, a, b);
    return out;
}

std::string differenceLine(const Difference& d) {
    std::string line;
    // Example: "room 3 'Hall' static 2 colour: old -> new"; a location part is left out when it is
    // unset.
    if (d.room) {
        line = "room " + std::to_string(*d.room);
        if (!d.roomName.empty()) line += " '" + printableText(d.roomName) + "'";
        line += " ";
    }
    if (d.staticIndex) line += "static " + std::to_string(*d.staticIndex) + " ";
    if (d.object) line += "object " + std::to_string(*d.object) + " ";
    line += d.field + ": ";
    // A block's line counts the differing bytes and adds the sizes only when they differ, as in "4
    // bytes differ (10 bytes -> 12 bytes)".
    if (d.bytesDiffering) {
        line += countOf(*d.bytesDiffering, "byte differs", "bytes differ");
        if (d.oldText != d.newText) line += " (" + d.oldText + " -> " + d.newText + ")";
        return line;
    }
    return line + d.oldText + " -> " + d.newText;
}

Json differenceJson(const Difference& d) {
    Json j;
    // A missing location is written as null, so the room, static and object keys are present in
    // every object.
    j["room"] = d.room ? Json(*d.room) : Json(nullptr);
    j["static"] = d.staticIndex ? Json(*d.staticIndex) : Json(nullptr);
    j["object"] = d.object ? Json(*d.object) : Json(nullptr);
    j["field"] = d.field;
    // For byte blocks the values are sizes, stored under oldBytes and newBytes instead of old and
    // new.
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
