// In-memory records of a project file (.prj).
//
// Every record holds the fields of its on-disk layout in file order, with the
// same widths and signedness. The file is little-endian and packed; records are
// decoded and encoded field by field (see loader.cpp and saver.cpp), never
// copied as memory images. Fields named valueX (32-bit), wordX (16-bit), byteX
// (8-bit) and arrayX (fixed arrays) are carried: read, held and written back
// unchanged. A list count keeps the file's own value, even when it is zero or
// negative and its list is therefore empty.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/format/bit_cast.h"
#include "project/format/units.h"

namespace vesmarel {

// A 32-bit IEEE single held as its raw bits, so that any NaN payload survives
// loading, copying and saving exactly (loading a signalling NaN into an x87
// register would quiet it).
struct RawFloat {
    std::uint32_t bits = 0;

    float value() const { return bit_cast<float>(bits); }
    static RawFloat of(float f) { return {bit_cast<std::uint32_t>(f)}; }
    friend bool operator==(const RawFloat&, const RawFloat&) = default;
};

// Text stored as its characters followed by one space byte (0x20), at most
// 256 characters. Held whole, 0x00 bytes included.
using TokenString = std::string;
inline constexpr std::size_t kTokenStringMaxLength = 256;

using RoomEntry = std::array<std::uint8_t, 42>;
using RoomBlock = std::array<std::uint8_t, 140>;
using ProjectItem = std::array<std::uint8_t, 8>;

// A static's kind that carries the five extra values (52 bytes instead of 42).
inline constexpr std::int16_t kStaticKindWithExtra = 16;

struct RoomStatic {
    std::int16_t kind = 0;
    std::int16_t x = 0;  // first horizontal axis, static units
    std::int16_t z = 0;  // second horizontal axis, static units
    std::int16_t wordA = 0;
    std::int16_t wordB = 0;
    std::int16_t y = 0;  // vertical axis, static units
    std::int16_t wordC = 0;
    std::int16_t wordD = 0;
    std::int16_t wordE = 0;
    std::int16_t wordF = 0;
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
    std::uint32_t valueC = 0;
    std::int16_t wordG = 0;
    std::int16_t wordH = 0;
    std::int16_t wordI = 0;
    std::uint16_t colour = 0;  // 15-bit: channel 0 in bits 0-4, 1 in 5-9, 2 in 10-14
    std::int16_t wordJ = 0;
    std::array<std::int16_t, 5> extra{};  // stored only when kind is 16

    friend bool operator==(const RoomStatic&, const RoomStatic&) = default;
};

// The light part of an object record. Radii, ranges and y are in 1/1024 of a
// static unit; angles in degrees.
struct LightPart {
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::int16_t wordA = 0;
    std::int16_t wordB = 0;
    std::uint16_t y = 0;
    std::int16_t wordC = 0;
    std::uint32_t valueA = 0;
    std::int16_t wordD = 0;
    std::uint32_t valueB = 0;
    std::uint32_t valueC = 0;
    std::uint32_t valueD = 0;
    std::array<std::int16_t, 5> arrayA{};
    std::int16_t intensity = 0;  // 8192 stands for 1.0
    RawFloat inner;
    RawFloat outer;
    RawFloat pitch;
    RawFloat yaw;
    RawFloat innerRange;
    RawFloat outerRange;
    std::array<std::uint8_t, 3> colour{};
    std::uint8_t byteA = 0;

    friend bool operator==(const LightPart&, const LightPart&) = default;
};

using ObjectPayload = std::array<std::uint8_t, 40>;

// Object type codes. The code alone decides what follows it in the file.
namespace object_type {
inline constexpr std::int16_t kRadialLight = 0x4000;
inline constexpr std::int16_t kLight4020 = 0x4020;
inline constexpr std::int16_t kConeLight = 0x4100;
inline constexpr std::int16_t kUniformLight = 0x4200;
inline constexpr std::int16_t kLight5000 = 0x5000;
inline constexpr std::int16_t kRadialLight6000 = 0x6000;
inline constexpr std::int16_t kPayloadA4040 = 0x4040;
inline constexpr std::int16_t kPayloadA4080 = 0x4080;
inline constexpr std::int16_t kPayloadA4800 = 0x4800;
inline constexpr std::int16_t kPayloadB = 0x4400;
inline constexpr std::int16_t kPayloadC = 0x4C00;
}  // namespace object_type

// Which part of a RoomObject its type code stores in the file.
enum class ObjectPart { None, Light, PayloadA, PayloadB, PayloadC };
ObjectPart storedPart(std::int16_t type);

// The role a type code gives an object in the lighting. Types 0x4020 and
// 0x5000 store a light part but light nothing.
enum class LightKind { None, Radial, Cone, Uniform };
LightKind lightKind(std::int16_t type);
inline bool isLight(std::int16_t type) { return lightKind(type) != LightKind::None; }

// Every object holds all four parts; only the one its type selects comes from
// (and goes back to) the file. The others stay zero.
struct RoomObject {
    std::int16_t type = 0;
    LightPart light;
    ObjectPayload payloadA{};
    ObjectPayload payloadB{};
    ObjectPayload payloadC{};

    friend bool operator==(const RoomObject&, const RoomObject&) = default;
};

inline constexpr std::int16_t kEmptyRoomMark = 1;
inline constexpr std::uint16_t kOutsideRoomFlag = 0x20;

// A room slot. An empty slot holds kEmptyRoomMark in emptyMark and zero in
// every other field.
struct Room {
    std::int16_t emptyMark = 0;
    std::array<char, 80> name{};  // zero-terminated; all 80 bytes are kept
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
    std::uint32_t valueC = 0;
    std::array<std::int16_t, 3> triple{};
    std::int16_t wordA = 0;
    std::int16_t wordB = 0;
    std::int16_t gridWidth = 0;  // the block count is gridWidth * gridDepth
    std::int16_t gridDepth = 0;
    std::int16_t wordC = 0;
    std::int16_t wordD = 0;
    std::int16_t wordE = 0;
    std::int16_t entryCount = 0;
    std::vector<std::int16_t> entryWords;
    std::vector<RoomEntry> entries;
    std::int16_t staticCount = 0;
    std::vector<std::int16_t> staticWords;
    std::vector<RoomStatic> statics;
    std::array<std::uint8_t, 4> ambient{};  // channels 0, 1, 2, then a carried byte
    std::int16_t objectCount = 0;
    std::vector<std::int16_t> objectWords;
    std::vector<RoomObject> objects;
    std::int16_t wordF = 0;
    std::uint16_t flags = 0;  // kOutsideRoomFlag marks an outside room
    std::uint8_t byteA = 0;
    std::uint8_t byteB = 0;
    std::uint8_t byteC = 0;
    std::int16_t wordG = 0;
    std::vector<RoomBlock> blocks;

    bool isEmptySlot() const { return emptyMark == kEmptyRoomMark; }
    bool isOutside() const { return (flags & kOutsideRoomFlag) != 0; }
    // The name up to its first zero byte, at most 80 characters.
    std::string nameText() const;

    friend bool operator==(const Room&, const Room&) = default;
};

struct ProjectSlot {
    std::int16_t inUse = 0;  // 0: nothing more is stored for the slot
    TokenString text;
    std::uint32_t valueA = 0;
    std::int16_t wordA = 0;
    std::int16_t wordB = 0;
    std::int16_t wordC = 0;
    std::int16_t wordD = 0;
    std::array<std::int16_t, 25> arrayA{};
    std::array<std::int16_t, 25> arrayB{};

    friend bool operator==(const ProjectSlot&, const ProjectSlot&) = default;
};

// The project file except its two largest fixed blocks, the bulk table and
// the trailer, which are held beside it (see LoadedProject).
struct Project {
    std::array<std::uint8_t, 8> header{};
    std::uint32_t valueA = 0;
    std::int32_t roomCount = 0;
    std::vector<Room> rooms;
    std::uint32_t valueB = 0;
    std::uint32_t valueC = 0;
    std::uint32_t valueD = 0;
    std::array<std::uint32_t, 768> arrayA{};
    std::uint32_t valueE = 0;
    std::array<std::uint32_t, 512> arrayB{};
    TokenString textA;
    std::uint32_t itemCount = 0;
    std::vector<ProjectItem> items;
    TokenString textB;
    std::uint32_t slotCount = 0;
    std::vector<ProjectSlot> slots;
    std::uint32_t valueF = 0;
    std::array<std::uint32_t, 40> arrayC{};
    std::array<std::uint32_t, 256> arrayD{};
    std::array<std::array<std::uint8_t, 12>, 40> arrayE{};
    std::array<std::uint8_t, 256> arrayF{};
    std::array<std::uint8_t, 256> arrayG{};

    friend bool operator==(const Project&, const Project&) = default;
};

// The records that a list count promises: none when it is zero or below.
template <std::signed_integral Count>
constexpr std::size_t promisedRecords(Count count) {
    return count <= 0 ? 0 : static_cast<std::size_t>(count);
}

// The records that a count promises and the list holds: records built in
// memory may promise more than they hold, and only those held are used.
template <typename T, std::signed_integral Count>
std::span<T> heldRecords(std::vector<T>& list, Count count) {
    return std::span(list).first(std::min(promisedRecords(count), list.size()));
}
template <typename T, std::signed_integral Count>
std::span<const T> heldRecords(const std::vector<T>& list, Count count) {
    return std::span(list).first(std::min(promisedRecords(count), list.size()));
}

// The first `count` records of `list`, which a file must hold whole: like
// vector::at, refuses a count beyond the records held.
template <typename T>
std::span<const T> firstOf(const std::vector<T>& list, std::size_t count) {
    if (count > list.size()) throw std::out_of_range("a count exceeds the records held");
    return std::span(list).first(count);
}

// The fixed blocks after the records: the bulk table's 6000 words, then the
// trailer, kept as read.
inline constexpr std::size_t kTrailerSize = 278;
using BulkTable = std::array<std::uint32_t, 6000>;
using Trailer = std::array<std::uint8_t, kTrailerSize>;

// A whole project file: the records and the two fixed blocks that belong to
// them but live outside Project. A load fills all three; a save writes them.
struct LoadedProject {
    Project project;
    std::unique_ptr<BulkTable> bulkTable;
    std::unique_ptr<Trailer> trailer;
    // Bytes that followed the trailer in the file it was loaded from; they
    // are not kept, and a save does not write them.
    std::uint64_t bytesAfterTrailer = 0;
};

}  // namespace vesmarel
