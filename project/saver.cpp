/*
 * Turns a project into its file image by walking forEachField with an Encoder that writes every
 * field through a ByteWriter. The rooms are the one place the walk can stop: the gate is asked
 * before each room and once after the last, and a refusal unwinds the walk with GivenUp, so
 * encodeProject returns false before the writer's finish(). encodedSize walks the same fields with
 * FieldSizes and size-only blocks to presize the vector overloads. saveProject hands the streaming
 * overload to replaceFileAtomically as its producer and turns any failure into -1 with a message.
 */
#include "project/saver.h"

#include <span>
#include <stdexcept>

#include "project/byte_writer.h"
#include "project/file_io.h"
#include "project/record_layout.h"

namespace vesmarel {

namespace {

// Thrown past forEachField when the gate gives the image up: what follows a
// room that is not ready may not be whole either.
struct GivenUp {};

// Writes a whole file through forEachField.
class Encoder : public PromisedLists<Encoder> {
public:
    Encoder(ByteWriter& out, const RoomGate& gate) : out_(out), gate_(gate) {}

    template <typename... Fields>
    void operator()(const Fields&... fields) {
        out_.writeAll(fields...);
    }
    void operator()(Named<const TokenString> text) { out_.write(text.text); }

    void words(std::span<const std::int16_t> words) {
        for (std::int16_t w : words) out_.write(w);
    }
    template <std::size_t N>
    void byteRecords(std::span<const std::array<std::uint8_t, N>> records) {
        out_.writeRecords(records.data(), records.size());
    }

    void rooms(std::int32_t count, const std::vector<Room>& rooms) {
        // Only the rooms that the count promises are encoded, taken from the front of the vector
        // by firstOf.
        const std::span<const Room> held = firstOf(rooms, promisedRecords(count));
        for (std::size_t i = 0; i < held.size(); ++i) {
            pass(i);
            forEachField(held[i], *this);
        }
        // The gate's last call uses the room count, before the fields after the rooms; with six
        // rooms it is asked for 0 to 5, then 6.
        pass(held.size());
    }

private:
    void pass(std::size_t index) {
        // An empty std::function tests false, so an empty gate is never called and never gives up.
        if (gate_ && !gate_(index)) throw GivenUp{};
    }

    ByteWriter& out_;
    const RoomGate& gate_;
};

}  // namespace

std::size_t encodedSize(const Project& p) {
    const SizeOnly<BulkTable> bulk;
    const SizeOnly<Trailer> trailerBytes;
    FieldSizes sizes;
    forEachField(p, bulk, trailerBytes, sizes);
    return sizes.size();
}

bool encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes, ByteSink& sink,
                   const RoomGate& gate) {
    ByteWriter out(sink);
    Encoder encoder(out, gate);
    try {
        forEachField(p, bulk, trailerBytes, encoder);
    } catch (const GivenUp&) {
        return false;
    }
    out.finish();
    return true;
}

std::vector<std::uint8_t> encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes) {
    std::vector<std::uint8_t> bytes;
    // The sink is given the size worked out ahead; the result of encodeProject is not checked
    // because the default empty gate cannot give up.
    VectorSink sink(bytes, encodedSize(p));
    encodeProject(p, bulk, trailerBytes, sink);
    return bytes;
}

std::vector<std::uint8_t> encodeSlot(const ProjectSlot& slot) {
    std::vector<std::uint8_t> bytes;
    VectorSink sink(bytes, fileSize(slot));
    ByteWriter out(sink);
    // Default-constructed, so empty: pass never throws here, which is why no GivenUp is caught.
    const RoomGate everything;
    Encoder encoder(out, everything);
    forEachField(slot, encoder);
    out.finish();
    return bytes;
}

namespace {

std::string saveError(const char* path, const std::string& reason) {
    return "cannot save " + quotedName(path) + ": " + reason;
}

}  // namespace

bool checkSaveAllowed(const char* path, std::string* error) {
    std::string reason;
    if (saveAllowed(path, reason)) return true;
    // The message is only built when the caller asked for one.
    if (error) *error = saveError(path, reason);
    return false;
}

int saveProject(const char* path, const Project& project, const BulkTable& bulk, const Trailer& trailerBytes,
                std::string* error, const RoomGate& gate) {
    // Encoded straight into the file piece by piece: the image is never held
    // whole next to the records.
    const auto produce = [&](ByteSink& sink) { return encodeProject(project, bulk, trailerBytes, sink, gate); };
    std::string reason;
    if (replaceFileAtomically(path, produce, reason)) return 0;
    if (error) *error = saveError(path, reason);
    return -1;
}

}  // namespace vesmarel
