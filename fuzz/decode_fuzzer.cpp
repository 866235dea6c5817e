// Decodes arbitrary bytes as a project file. A decode either fails with a
// one-line reason or gives a project that encodes back to exactly the bytes it
// was read from (everything before any bytes after the trailer).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "project/format/loader.h"
#include "project/format/saver.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesmarel;
    const std::span<const std::uint8_t> input(data, size);
    const Expected<LoadedProject> decoded = decodeProject(input);
    if (!decoded) {
        require(decoded.failure().kind == FailureKind::Malformed);
        require(!decoded.message().empty() && decoded.message().find('\n') == std::string::npos);
        return 0;
    }
    const LoadedProject& loaded = *decoded;
    require(loaded.bulkTable && loaded.trailer && loaded.bytesAfterTrailer <= size);
    const auto encoded = encodeProject(loaded.project, *loaded.bulkTable, *loaded.trailer);
    const auto kept = input.first(size - loaded.bytesAfterTrailer);
    require(std::equal(encoded.begin(), encoded.end(), kept.begin(), kept.end()));
    return 0;
}
