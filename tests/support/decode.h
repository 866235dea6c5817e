// Decoding built project files in a test, and encoding them back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "builder/project_builder.h"
#include "project/format/loader.h"
#include "project/format/saver.h"

namespace vesmarel::testing {

// The decoded project; fails the calling test when the bytes do not decode.
inline LoadedProject decode(const std::vector<std::uint8_t>& bytes) {
    Expected<LoadedProject> decoded = decodeProject(bytes);
    EXPECT_TRUE(decoded) << decoded.message();
    return decoded ? std::move(*decoded) : LoadedProject{};
}

inline LoadedProject decode(const build::ProjectBuilder& builder) { return decode(builder.build()); }

inline std::vector<std::uint8_t> encode(const LoadedProject& loaded) { return encodeProject(loaded); }

// The file image of `project` with the blocks of `loaded`: two projects are
// equal when their images are.
inline std::vector<std::uint8_t> encode(const Project& project, const LoadedProject& loaded) {
    return encodeProject(project, *loaded.bulkTable, *loaded.trailer);
}

}  // namespace vesmarel::testing
