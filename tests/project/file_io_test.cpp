// Reading whole files, and replacing them so that a failure at any stage
// leaves the old file as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "builder/project_builder.h"
#include "project/files/file_io.h"
#include "project/format/byte_writer.h"
#include "tests/support/named_cases.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"

namespace vesmarel {
namespace {

using build::Random;
using build::readFile;
using build::writeFile;
using testing::filesIn;
using testing::PrintTo;
using testing::TempDir;

// The same seed always gives the same bytes, so each case's data can be reproduced; ReadsEveryByte
// uses the size as the seed too.
std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint64_t seed) {
    Random random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = random.byte();
    return bytes;
}

class ReadFileBytes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadFileBytes, ReadsEveryByte) {
    TempDir dir;
    const auto bytes = randomBytes(GetParam(), GetParam());
    writeFile(dir.file("f"), bytes);
    const Expected<InputBytes> read = readFileBytes(dir.file("f").c_str());
    ASSERT_TRUE(read) << read.message();
    EXPECT_TRUE(std::ranges::equal(*read, bytes));
}

// The sizes sit around 65536 and just past multiples of kWriteChunk, and include 0 for an empty
// file.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadFileBytes,
                         ::testing::Values(0, 1, 65535, 65536, 65537, 3 * kWriteChunk + 5, 9 * kWriteChunk + 7));

TEST(ReadFileBytesOf, AMissingFileGivesTheReason) {
    TempDir dir;
    const Expected<InputBytes> read = readFileBytes(dir.file("missing").c_str());
    ASSERT_FALSE(read);
    // The message quotes the path and ends with the reason in lower case.
    EXPECT_EQ(read.message(), "cannot open '" + dir.file("missing") + "': no such file or folder");
}

// The image is larger than one chunk, so that it is written in several.
const std::vector<std::uint8_t>& image() {
    // The bytes are built once, so both ways of replacing and every stage of the failure test
    // compare against the same image.
    static const auto bytes = randomBytes(2 * kWriteChunk + 12345, 77);
    return bytes;
}

// Writes `image()` through a ByteSink the way the saver does, in fields of 3
// bytes so that they straddle the sink's windows.
bool produceImage(ByteSink& sink) {
    ByteWriter out(sink);
    const auto& bytes = image();
    std::size_t i = 0;
    // The loop stops when fewer than three bytes remain, and the next loop writes those one at a
    // time so that none is dropped.
    for (; i + 3 <= bytes.size(); i += 3) out.write(std::array<std::uint8_t, 3>{bytes[i], bytes[i + 1], bytes[i + 2]});
    for (; i < bytes.size(); ++i) out.write(bytes[i]);
    out.finish();
    return true;
}

struct Replace {
    const char* name;
    Expected<void> (*run)(const char* path);
};

// Gives the two ways of saving, named for the test names: the whole image given at once, or a
// callback that streams it through a sink.
const Replace kReplaces[] = {
    {"whole", [](const char* path) { return saveFile(path, image()); }},
    {"streamed", [](const char* path) { return saveFile(path, produceImage); }},
};

class ReplaceFile : public ::testing::TestWithParam<Replace> {
protected:
    // The hook is global, so it is cleared after every test, even one that stops at a failed
    // ASSERT inside the stage loop.
    void TearDown() override { setReplaceFaultHook(nullptr); }
    TempDir dir;
};

TEST_P(ReplaceFile, WritesTheWholeImage) {
    writeFile(dir.file("out"), {1, 2, 3});
    const Expected<void> saved = GetParam().run(dir.file("out").c_str());
    ASSERT_TRUE(saved) << saved.message();
    EXPECT_TRUE(readFile(dir.file("out")) == image());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out"});
}

// Fails the stage that the test names, once.
ReplaceStage failingStage;
int writesBeforeFailing;
// Only the chosen stage fails. For Write, the counter lets that many writes pass first, so
// writesBefore 2 fails the third write; the post-decrement then takes the counter below zero, so
// later writes succeed.
bool failNamedStage(ReplaceStage stage) {
    if (stage != failingStage) return false;
    return stage != ReplaceStage::Write || writesBeforeFailing-- == 0;
}

TEST_P(ReplaceFile, AFailureAtAnyStageLeavesTheTargetAsItWas) {
    const std::vector<std::uint8_t> old = {1, 2, 3};
    struct Failure {
        ReplaceStage stage;
        int writesBefore;
    };
    for (const Failure f :
         {Failure{ReplaceStage::Open, 0}, Failure{ReplaceStage::Write, 0}, Failure{ReplaceStage::Write, 2},
          Failure{ReplaceStage::Flush, 0}, Failure{ReplaceStage::Sync, 0}, Failure{ReplaceStage::Close, 0},
          Failure{ReplaceStage::Rename, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "stage " << static_cast<int>(f.stage) << " after " << f.writesBefore << " writes");
        writeFile(dir.file("out"), old);
        // Under Wine an existing file is written in place: no temporary file
        // is closed and renamed.
        if (testing::runsUnderWine() && (f.stage == ReplaceStage::Close || f.stage == ReplaceStage::Rename)) continue;
        failingStage = f.stage;
        writesBeforeFailing = f.writesBefore;
        // The hook is set only around the call, so it affects just this save and not the writeFile
        // that restores `old` on the next pass.
        setReplaceFaultHook(failNamedStage);
        const Expected<void> saved = GetParam().run(dir.file("out").c_str());
        setReplaceFaultHook(nullptr);
        ASSERT_FALSE(saved);
        EXPECT_FALSE(saved.message().empty());
        // Whatever the stage, the old bytes must remain and no temporary file may be left in the
        // folder.
        EXPECT_EQ(readFile(dir.file("out")), old);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out"});
    }
}

TEST_P(ReplaceFile, IntoAMissingFolderFails) {
    const Expected<void> saved = GetParam().run(dir.file("missing/out").c_str());
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.message().empty());
    // Nothing may appear in the existing folder either, not even a file placed beside the missing
    // one.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplaceFile, ::testing::ValuesIn(kReplaces), testing::caseName);

}  // namespace
}  // namespace vesmarel
