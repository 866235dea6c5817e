// A sink that hands out windows of a fixed size and collects what is written,
// so that tests see fields cut by the end of a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "project/format/byte_writer.h"

namespace vesmarel::testing {

class WindowSink final : public ByteSink {
public:
    explicit WindowSink(std::size_t windowSize) : window_(windowSize) {}

    std::span<std::uint8_t> next(std::span<const std::uint8_t> filled) override {
        if (!filled.empty()) {
            EXPECT_EQ(filled.size(), window_.size()) << "a window handed back before it was full";
        }
        take(filled);
        return window_;
    }
    void finish(std::span<const std::uint8_t> filled) override {
        take(filled);
        ++finishes;
    }

    std::vector<std::uint8_t> bytes;
    int finishes = 0;

private:
    void take(std::span<const std::uint8_t> filled) {
        EXPECT_TRUE(filled.empty() || filled.data() == window_.data()) << "bytes outside the window handed out";
        bytes.insert(bytes.end(), filled.begin(), filled.end());
    }

    std::vector<std::uint8_t> window_;
};

}  // namespace vesmarel::testing
