/*
 * Encodes projects into the file's byte layout for tests and benchmarks. RoomBuilder and
 * ProjectBuilder only record values through chained setters. build() then writes everything in one
 * pass, least significant byte first, and fills every field the builders do not model with bytes
 * from a Random seeded with the builder's seed, so a given builder always yields the same image.
 * Room, static and object counts can be overridden so the header disagrees with the records.
 * Overriding a room's static or object count leaves out those records entirely.
 */
#include "builder/project_builder.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vesmarel::build {

std::uint64_t Random::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    // Each call first advances state_ by a fixed step and then mixes the result. Equal starting
    // states therefore give equal sequences.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

// These codes carry a light record. build() writes a LightSpec for them, or 70 random bytes when
// the object has none.
bool storesLight(std::int16_t type) {
    switch (static_cast<std::uint16_t>(type)) {
        case 0x4000:
        case 0x4020:
        case 0x4100:
        case 0x4200:
        case 0x5000:
        case 0x6000: return true;
        default: return false;
    }
}

// These codes carry 40 payload bytes, which build() always fills at random.
bool storesPayload(std::int16_t type) {
    switch (static_cast<std::uint16_t>(type)) {
        case 0x4040:
        case 0x4080:
        case 0x4800:
        case 0x4400:
        case 0x4C00: return true;
        default: return false;
    }
}

class Out {
public:
    explicit Out(Random& random) : random_(random) {}

    template <typename T>
    void put(T value) {
        // Widening to uint64 sign-extends signed values, and the low sizeof(T) bytes go out low
        // byte first, so int16 -2 becomes FE FF.
        auto v = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void putFloat(float f) {
        std::uint32_t bits;
        // Copies the float's bit pattern rather than converting its value.
        std::memcpy(&bits, &f, sizeof bits);
        put(bits);
    }
    void carried(std::size_t n) {
        // Draws from the same stream as build()'s flags, so the order in which fields are written
        // fixes every byte.
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(random_.byte());
    }
    void text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        // A trailing space ends each text.
        bytes.push_back(' ');
    }

    std::vector<std::uint8_t> bytes;

private:
    Random& random_;
};

// Writes 2 + 2 + 4 + 2 + 30 + 2 + 24 bytes, then the colour and one last byte. With three colour
// bytes that totals the 70 bytes build() writes for a light code given no spec.
void putLight(Out& out, const LightSpec& l) {
    out.put(l.x);
    out.put(l.z);
    out.carried(4);  // wordA, wordB
    out.put(l.y);
    out.carried(2 + 4 + 2 + 4 + 4 + 4 + 10);  // wordC, valueA, wordD, valueB..D, arrayA
    out.put(l.intensity);
    // All six floats are written for every light kind, in this fixed order.
    for (float f : {l.inner, l.outer, l.pitch, l.yaw, l.innerRange, l.outerRange}) out.putFloat(f);
    for (auto c : l.colour) out.put(c);
    out.carried(1);  // byteA
}

}  // namespace

RoomBuilder& RoomBuilder::emptyMark(std::int16_t mark) {
    emptyMark_ = mark;
    return *this;
}
RoomBuilder& RoomBuilder::name(const std::string& text) {
    name_ = text;
    // Clearing the raw name means the later of name() and rawName() is the one that wins.
    rawName_.reset();
    return *this;
}
RoomBuilder& RoomBuilder::rawName(const std::array<char, 80>& bytes) {
    rawName_ = bytes;
    return *this;
}
RoomBuilder& RoomBuilder::grid(std::int16_t width, std::int16_t depth) {
    gridWidth_ = width;
    gridDepth_ = depth;
    return *this;
}
RoomBuilder& RoomBuilder::entries(std::int16_t count) {
    entryCount_ = count;
    return *this;
}
RoomBuilder& RoomBuilder::ambient(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t fourth) {
    ambient_ = {c0, c1, c2, fourth};
    return *this;
}
RoomBuilder& RoomBuilder::outside(bool on) {
    outside_ = on;
    return *this;
}
RoomBuilder& RoomBuilder::flags(std::uint16_t value) {
    flags_ = value;
    return *this;
}
RoomBuilder& RoomBuilder::addStatic(const StaticSpec& s) {
    statics_.push_back(s);
    return *this;
}
RoomBuilder& RoomBuilder::addLight(const LightSpec& l) {
    // Throws std::invalid_argument for any code outside storesLight, so every stored LightSpec has
    // a light code.
    if (!storesLight(l.type)) throw std::invalid_argument("not a light type");
    objects_.push_back({l.type, l});
    return *this;
}
RoomBuilder& RoomBuilder::addObject(std::int16_t type) {
    objects_.push_back({type, std::nullopt});
    return *this;
}
// Once set, build() writes this count and none of the room's static records.
RoomBuilder& RoomBuilder::staticCount(std::int16_t count) {
    staticCount_ = count;
    return *this;
}
RoomBuilder& RoomBuilder::objectCount(std::int16_t count) {
    objectCount_ = count;
    return *this;
}

RoomBuilder& ProjectBuilder::room(const std::string& name) {
    rooms_.emplace_back();
    return rooms_.back().name(name);
}
ProjectBuilder& ProjectBuilder::emptySlot() {
    // Mark 1 makes build() write only the mark for this slot.
    rooms_.emplace_back().emptyMark(1);
    return *this;
}
ProjectBuilder& ProjectBuilder::textA(const std::string& text) {
    textA_ = text;
    return *this;
}
ProjectBuilder& ProjectBuilder::textB(const std::string& text) {
    textB_ = text;
    return *this;
}
ProjectBuilder& ProjectBuilder::items(std::uint32_t count) {
    itemCount_ = count;
    return *this;
}
ProjectBuilder& ProjectBuilder::slot(std::int16_t inUse, const std::string& text) {
    slots_.push_back({inUse, text});
    return *this;
}
ProjectBuilder& ProjectBuilder::roomCount(std::int32_t count) {
    roomCount_ = count;
    return *this;
}
ProjectBuilder& ProjectBuilder::bytesAfterTrailer(std::size_t count) {
    bytesAfterTrailer_ = count;
    return *this;
}

// Each call starts a fresh Random from seed_, so repeated calls return identical bytes.
std::vector<std::uint8_t> ProjectBuilder::build() const {
    Random random(seed_);
    Out out(random);
    out.carried(8 + 4);  // header, valueA
    out.put(roomCount_.value_or(static_cast<std::int32_t>(rooms_.size())));

    for (const RoomBuilder& r : rooms_) {
        out.put(r.emptyMark_);
        if (r.emptyMark_ == 1) continue;
        if (r.rawName_) {
            out.bytes.insert(out.bytes.end(), r.rawName_->begin(), r.rawName_->end());
        } else {
            // Names are cut to 80 bytes. A shorter name gets a zero byte and then random fill, so
            // "bench" becomes 5 + 1 + 74 bytes. An 80-byte name has no zero.
            const std::size_t n = std::min<std::size_t>(r.name_.size(), 80);
            out.bytes.insert(out.bytes.end(), r.name_.begin(), r.name_.begin() + static_cast<long>(n));
            if (n < 80) {
                out.put<std::uint8_t>(0);
                out.carried(80 - n - 1);
            }
        }
        out.carried(4 + 4 + 4 + 6 + 2 + 2);  // valueA..C, triple, wordA, wordB
        out.put(r.gridWidth_);
        out.put(r.gridDepth_);
        out.carried(6);  // wordC..E
        out.put(r.entryCount_);
        // Each entry takes 44 random bytes. A count of zero or less writes none.
        if (r.entryCount_ > 0) out.carried(static_cast<std::size_t>(r.entryCount_) * (2 + 42));

        out.put(r.staticCount_.value_or(static_cast<std::int16_t>(r.statics_.size())));
        if (!r.staticCount_) {
            // Two random bytes per static come before the static records.
            out.carried(2 * r.statics_.size());
            for (const StaticSpec& s : r.statics_) {
                out.put(s.kind);
                out.put(s.x);
                out.put(s.z);
                out.carried(4);
                out.put(s.y);
                out.carried(4 * 2 + 3 * 4 + 3 * 2);  // wordC..F, valueA..C, wordG..I
                out.put(s.colour);
                out.carried(2);  // wordJ
                if (s.kind == 16) out.carried(10);
            }
        }

        for (auto c : r.ambient_) out.put(c);
        out.put(r.objectCount_.value_or(static_cast<std::int16_t>(r.objects_.size())));
        if (!r.objectCount_) {
            out.carried(2 * r.objects_.size());
            for (const auto& o : r.objects_) {
                out.put(o.type);
                if (o.light) {
                    putLight(out, *o.light);
                } else if (storesLight(o.type)) {
                    out.carried(70);
                } else if (storesPayload(o.type)) {
                    out.carried(40);
                }
            }
        }

        out.carried(2);  // wordF
        // The random flags always have bit 0x20 cleared. outside_ then sets that bit, even on
        // explicit flags.
        std::uint16_t flags = r.flags_.value_or(static_cast<std::uint16_t>(random.next() & ~0x20u));
        if (r.outside_) flags |= 0x20;
        out.put(flags);
        out.carried(3 + 2);  // byteA..C, wordG
        // Computed in int32 because the int16 product can overflow: 22 * 22 blocks gives 484 * 140
        // = 67760 bytes.
        const std::int32_t blocks = std::int32_t{r.gridWidth_} * r.gridDepth_;
        if (blocks > 0) out.carried(static_cast<std::size_t>(blocks) * 140);
    }

    out.carried(4 + 4 + 24000 + 4 + 3072 + 4 + 2048);  // valueB, valueC, bulkTable, valueD, arrayA, valueE, arrayB
    out.text(textA_);
    out.put(itemCount_);
    out.carried(std::size_t{itemCount_} * 8);
    out.text(textB_);
    out.put(static_cast<std::uint32_t>(slots_.size()));
    // A slot with inUse 0 writes only that flag. Any other slot adds its text and 116 random
    // bytes.
    for (const Slot& s : slots_) {
        out.put(s.inUse);
        if (s.inUse == 0) continue;
        out.text(s.text);
        out.carried(4 + 4 * 2 + 50 + 50);
    }
    out.carried(4 + 160 + 1024 + 480 + 256 + 256 + 278);  // valueF, arrayC..G, trailer
    // Extra random bytes go after the trailer.
    out.carried(bytesAfterTrailer_);
    return std::move(out.bytes);
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so both a failed open and a short write throw.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    // Reads the whole file as raw bytes, with no newline translation.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Returns a cone light with fixed values and no random draws.
LightSpec workedConeLight() {
    return {.type = 0x4100,
            .x = 4,
            .z = 4,
            .y = 3072,
            .intensity = 8192,
            .inner = 2,
            .outer = 10,
            .pitch = 30,
            .yaw = 40,
            .innerRange = 5120,
            .outerRange = 10240,
            .colour = {100, 200, 255}};
}

}  // namespace vesmarel::build
