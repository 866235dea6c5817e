/*
 * Encodes a project into its file image by running the shared record layout with an archive that
 * writes each field through a ByteWriter. Vector-building forms, sizing, slot encoding and saving
 * to a path are built on that. encodedSize walks the same layout with FieldSizes, so a vector sink
 * can be sized to the exact image before any byte is written. Save failures are reworded to name
 * the target file.
 */
#include "project/format/saver.h"

#include <span>
#include <stdexcept>

#include "project/files/file_io.h"
#include "project/format/byte_writer.h"
#include "project/format/record_layout.h"

namespace vesmarel {

namespace {

// Writes a whole file through forEachField.
class Encoder : public PromisedLists<Encoder> {
public:
    explicit Encoder(ByteWriter& out) : out_(out) {}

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

    // Does the same steps as PromisedLists::rooms. firstOf throws std::out_of_range when the count
    // promises more rooms than the vector holds, and the encode stops at that point.
    void rooms(std::int32_t count, const std::vector<Room>& rooms) {
        const std::span<const Room> held = firstOf(rooms, promisedRecords(count));
        for (const Room& room : held) forEachField(room, *this);
    }

private:
    ByteWriter& out_;
};

}  // namespace

std::size_t encodedSize(const Project& p) {
    const SizeOnly<BulkTable> bulk;
    const SizeOnly<Trailer> trailerBytes;
    FieldSizes sizes;
    // FieldSizes counts each TokenString as its length plus the closing space, so the texts add to
    // the total as well as the counts and codes.
    forEachField(p, bulk, trailerBytes, sizes);
    return sizes.size();
}

void encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes, ByteSink& sink) {
    ByteWriter out(sink);
    Encoder encoder(out);
    forEachField(p, bulk, trailerBytes, encoder);
    out.finish();
}

std::vector<std::uint8_t> encodeProject(const Project& p, const BulkTable& bulk, const Trailer& trailerBytes) {
    std::vector<std::uint8_t> bytes;
    // Sized from encodedSize, which walks the same layout, so the returned vector holds exactly
    // the image.
    VectorSink sink(bytes, encodedSize(p));
    encodeProject(p, bulk, trailerBytes, sink);
    return bytes;
}

std::vector<std::uint8_t> encodeSlot(const ProjectSlot& slot) {
    std::vector<std::uint8_t> bytes;
    // An unused slot (inUse 0) sizes to its 16-bit mark alone, matching what forEachField writes
    // for it.
    VectorSink sink(bytes, fileSize(slot));
    ByteWriter out(sink);
    Encoder encoder(out);
    forEachField(slot, encoder);
    out.finish();
    return bytes;
}

namespace {

std::string saveError(const char* path, const std::string& reason) {
    return "cannot save " + quotedName(path) + ": " + reason;
}

}  // namespace

Expected<void> checkSaveAllowed(const char* path) {
    if (auto allowed = saveAllowed(path); !allowed) return Failure{saveError(path, allowed.message())};
    return {};
}

Expected<void> saveProjectFile(const char* path, const Project& project, const BulkTable& bulk,
                               const Trailer& trailerBytes, HeldFile* held) {
    // Encoded straight into the file through one reused window: the image is
    // never held whole next to the records.
    const auto produce = [&](ByteSink& sink) { encodeProject(project, bulk, trailerBytes, sink); };
    // Both forms take the same produce callback, which encodes into whatever sink saveFile hands
    // it.
    const Expected<void> saved = held != nullptr ? saveFile(path, produce, *held) : saveFile(path, produce);
    if (!saved) return Failure{saveError(path, saved.message())};
    return {};
}

int saveProject(const char* path, const Project& project, const BulkTable& bulk, const Trailer& trailerBytes,
                std::string* error) {
    const Expected<void> saved = saveProjectFile(path, project, bulk, trailerBytes);
    if (saved) return 0;
    // When `error` is null the message is dropped and only -1 reports the failure; on success
    // `error` is left untouched.
    if (error) *error = saved.message();
    return -1;
}

}  // namespace vesmarel
