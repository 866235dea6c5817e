// Whatever its counts claim, a file of n bytes loads (or is refused) with at
// most 10 n + 32 MiB of memory: its image (n, read or mapped) and at most
// 9 n + 32 MiB for the records decoded from it. When memory runs out all the
// same, the load is refused and changes nothing. The adversarial files below
// are the records whose memory most exceeds their size on disk (an empty room
// slot is 2 bytes in the file but a whole Room in memory), in every count up
// to what 64 MiB can hold.
//
// This executable replaces the global allocation functions to measure the
// heap and to make allocations fail, so it holds no other tests. On Linux the
// larger files also go through vesmarel-cli, whose peak resident memory the
// system reports, and a file larger than the address space that the program
// may take is refused before it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "builder/project_builder.h"
#include "tests/support/named_cases.h"
#include "tests/support/temp_dir.h"
#include "ui/project_blocks.h"

#if defined(__linux__)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Live and peak bytes requested through operator new. Each block carries its
// size in a header in front of it.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
std::size_t allocations = 0;
// When set, the allocation with this number fails (once).
std::size_t failingAllocation = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
    if (++allocations == failingAllocation) {
        failingAllocation = 0;
        throw std::bad_alloc();
    }
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += size;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return block + kHeader;
}

void release(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace vesmarel {
namespace {

using build::ProjectBuilder;
using testing::PrintTo;
using testing::TempDir;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kFileSize = 64 * kMiB;

std::uint64_t allowedForLoading(std::size_t fileSize) { return 10 * std::uint64_t{fileSize} + 32 * kMiB; }
std::uint64_t allowedForDecoding(std::size_t fileSize) { return 9 * std::uint64_t{fileSize} + 32 * kMiB; }

// The smallest file: no rooms, empty texts, no items and no slots.
const std::vector<std::uint8_t>& smallestFile() {
    static const std::vector<std::uint8_t> bytes = ProjectBuilder(1).build();
    return bytes;
}
constexpr std::size_t kSlotCountOffset = 16 + 29136 + 1 + 4 + 1;

template <typename T>
void append(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

// Appends `times` copies of `unit`, doubling what is already copied.
void appendRepeated(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& unit, std::size_t times) {
    if (times == 0 || unit.empty()) return;
    const std::size_t start = out.size();
    const std::size_t total = unit.size() * times;
    out.resize(start + total);
    std::copy(unit.begin(), unit.end(), out.begin() + static_cast<long>(start));
    for (std::size_t done = unit.size(); done < total;) {
        const std::size_t n = std::min(done, total - done);
        std::copy_n(out.begin() + static_cast<long>(start), n, out.begin() + static_cast<long>(start + done));
        done += n;
    }
}

// `roomCount` copies of `room`, then `emptySlots` empty project slots, then
// zero bytes after the trailer up to `fileSize`.
std::vector<std::uint8_t> composeFile(const std::vector<std::uint8_t>& room, std::int32_t roomCount,
                                      std::uint32_t emptySlots, std::size_t fileSize) {
    const auto& base = smallestFile();
    std::vector<std::uint8_t> out;
    out.reserve(fileSize);
    out.insert(out.end(), base.begin(), base.begin() + 12);
    append(out, roomCount);
    appendRepeated(out, room, static_cast<std::size_t>(roomCount));
    out.insert(out.end(), base.begin() + 16, base.begin() + kSlotCountOffset);
    append(out, emptySlots);
    out.resize(out.size() + 2 * std::size_t{emptySlots}, 0);
    out.insert(out.end(), base.begin() + kSlotCountOffset + 4, base.end());
    EXPECT_LE(out.size(), fileSize);
    out.resize(fileSize, 0);
    return out;
}

// The bytes of one room record as the builder writes it.
std::vector<std::uint8_t> roomRecord(void (*setUp)(ProjectBuilder&)) {
    ProjectBuilder b(2);
    setUp(b);
    const auto bytes = b.build();
    const std::size_t roomBytes = bytes.size() - smallestFile().size();
    return {bytes.begin() + 16, bytes.begin() + 16 + static_cast<long>(roomBytes)};
}

struct Adversary {
    std::string name;
    std::vector<std::uint8_t> (*make)(std::uint32_t count);
    std::uint32_t count;
    bool large;  // within 1/32 of the most that the file can hold
};

std::vector<std::uint8_t> emptyRoomSlots(std::uint32_t count) {
    return composeFile({1, 0}, static_cast<std::int32_t>(count), 0, kFileSize);
}

// Rooms of 32767 objects whose type code stores nothing after it (4 bytes on
// disk each, with its 16-bit value).
constexpr std::int16_t kObjectsPerRoom = 32767;
std::vector<std::uint8_t> bareObjects(std::uint32_t rooms) {
    static const auto room = roomRecord([](ProjectBuilder& b) {
        auto& r = b.room("bare");
        for (int i = 0; i < kObjectsPerRoom; ++i) r.addObject(0x0001);
    });
    return composeFile(room, static_cast<std::int32_t>(rooms), 0, kFileSize);
}

// Rooms in use with empty lists and no blocks (133 bytes on disk each).
std::vector<std::uint8_t> bareRooms(std::uint32_t count) {
    static const auto room = roomRecord([](ProjectBuilder& b) { b.room("r"); });
    return composeFile(room, static_cast<std::int32_t>(count), 0, kFileSize);
}

std::vector<std::uint8_t> emptyProjectSlots(std::uint32_t count) { return composeFile({}, 0, count, kFileSize); }

// Every count from what the file can hold down to 1/2048 of it, halving: one
// of them lies within a factor of two below any limit that the loader sets.
std::vector<Adversary> adversaries() {
    const std::size_t room = 16 + 2 * std::size_t{kObjectsPerRoom} * 2 + 133;
    const struct {
        const char* name;
        std::vector<std::uint8_t> (*make)(std::uint32_t);
        std::size_t recordBytes;
    } kinds[] = {
        {"EmptyRoomSlots", emptyRoomSlots, 2},
        {"RoomsOfBareObjects", bareObjects, room},
        {"BareRooms", bareRooms, 133},
        {"EmptyProjectSlots", emptyProjectSlots, 2},
    };
    std::vector<Adversary> cases;
    for (const auto& kind : kinds) {
        const auto most = static_cast<std::uint32_t>((kFileSize - smallestFile().size()) / kind.recordBytes);
        for (std::uint32_t count = most; count >= 1 && count >= most / 2048; count /= 2)
            cases.push_back({std::string(kind.name) + std::to_string(count), kind.make, count, count >= most / 32});
    }
    return cases;
}

// Heap held at the peak of decoding `bytes`, beyond what was held before.
std::size_t peakHeapOfDecoding(const std::vector<std::uint8_t>& bytes, int& result) {
    const std::size_t before = liveBytes;
    peakBytes = liveBytes;
    const Expected<LoadedProject> decoded = decodeProject(bytes);
    result = decoded ? 0 : decoded.failure().kind == FailureKind::Malformed ? kLoadMalformed : kLoadCannotOpen;
    return peakBytes - before;
}

// The same for loading `bytes` from a file.
std::size_t peakHeapOfLoading(const std::vector<std::uint8_t>& bytes, int& result) {
    TempDir dir;
    const std::string path = dir.file("hostile.prj");
    build::writeFile(path, bytes);
    Project project;
    LoadReport report;
    const std::size_t before = liveBytes;
    peakBytes = liveBytes;
    result = loadProjectAndProcessBlocks(path.c_str(), project, &report);
    return peakBytes - before;
}

class HostileFile : public ::testing::TestWithParam<Adversary> {};

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
struct ChildUsage {
    int exitCode = -1;  // -1 when the program did not end by itself
    std::uint64_t peakResidentBytes = 0;
};

// Runs `program` with `args`, its output discarded, and reports its peak
// resident memory.
ChildUsage runChild(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> storage = {program};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildUsage usage;
    if (failed) return usage;
    int status = 0;
    rusage resources{};
    if (::wait4(pid, &status, 0, &resources) != pid) return usage;
    if (WIFEXITED(status)) usage.exitCode = WEXITSTATUS(status);
    usage.peakResidentBytes = std::uint64_t(resources.ru_maxrss) * 1024;  // reported in KiB
    return usage;
}
#endif

TEST_P(HostileFile, DecodesOrIsRefusedWithinTheHeapBound) {
    const auto bytes = GetParam().make(GetParam().count);
    const std::size_t size = bytes.size();
    int result = 0;
    const std::size_t peak = peakHeapOfDecoding(bytes, result);
    EXPECT_TRUE(result == 0 || result == kLoadMalformed) << result;
    EXPECT_LE(peak, allowedForDecoding(size)) << "result " << result;
    std::printf("%s: result %d, peak heap %.1f MiB for %.1f MiB (%.2f x)\n", GetParam().name.c_str(), result,
                double(peak) / kMiB, double(size) / kMiB, double(peak) / double(size));
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// The program as a whole, whose file image may also be mapped rather than
// allocated: the peak resident memory of `vesmarel-cli check` and `light` on
// the larger counts, as the system counts it.
class HostileFileThroughTheProgram : public ::testing::TestWithParam<Adversary> {};

TEST_P(HostileFileThroughTheProgram, StaysWithinTheMemoryBound) {
    TempDir dir;
    const std::string input = dir.file("hostile.prj");
    build::writeFile(input, GetParam().make(GetParam().count));
    const std::string output = dir.file("lit.prj");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"check", input}, std::vector<std::string>{"light", input, "-o", output}}) {
        const ChildUsage usage = runChild(VESMAREL_CLI, command);
        EXPECT_TRUE(usage.exitCode == 0 || usage.exitCode == 2) << command[0] << ": " << usage.exitCode;
        EXPECT_LE(usage.peakResidentBytes, allowedForLoading(kFileSize)) << command[0];
        std::printf("%s %s: exit %d, peak resident %.1f MiB (%.2f x)\n", command[0].c_str(), GetParam().name.c_str(),
                    usage.exitCode, double(usage.peakResidentBytes) / kMiB,
                    double(usage.peakResidentBytes) / double(kFileSize));
    }
}

std::vector<Adversary> largeAdversaries() {
    std::vector<Adversary> large;
    for (const Adversary& a : adversaries()) {
        if (a.large) large.push_back(a);
    }
    return large;
}

INSTANTIATE_TEST_SUITE_P(LargeCounts, HostileFileThroughTheProgram, ::testing::ValuesIn(largeAdversaries()),
                         testing::caseName);
#endif

INSTANTIATE_TEST_SUITE_P(Counts, HostileFile, ::testing::ValuesIn(adversaries()), testing::caseName);

// A large legitimate project loads, within the same bound: 250 rooms with
// 20 x 20 grids, 40 statics, 30 lights and 20 other objects each.
TEST(LargeProject, LoadsWithinTheHeapBound) {
    ProjectBuilder b(3);
    for (int i = 0; i < 250; ++i) {
        auto& r = b.room("room " + std::to_string(i)).grid(20, 20).entries(10);
        for (std::int16_t s = 0; s < 40; ++s) r.addStatic({.kind = static_cast<std::int16_t>(15 + s % 2), .x = s});
        for (int l = 0; l < 30; ++l) r.addLight({.type = 0x4000, .inner = 1024, .outer = 4096});
        for (int o = 0; o < 20; ++o) r.addObject(0x4400);
    }
    b.items(100).slot(1, "slot").slot(0);
    std::size_t size = 0;
    int result = -1;
    std::size_t peak = 0;
    {
        const auto bytes = b.build();
        size = bytes.size();
        peak = peakHeapOfLoading(bytes, result);
    }
    EXPECT_EQ(result, 0);
    EXPECT_LE(peak, allowedForLoading(size));
    std::printf("large project: peak heap %.1f MiB for %.1f MiB (%.2f x)\n", double(peak) / kMiB, double(size) / kMiB,
                double(peak) / double(size));
}

// Each allocation of a load in turn fails: every time the load is refused
// with -1 and a clear reason, and the project and the process-wide blocks
// stay as they were (the sanitizer build also sees that nothing leaks).
TEST(OutOfMemory, AtEveryAllocationTheLoadIsRefusedAndChangesNothing) {
    TempDir dir;
    ProjectBuilder b(4);
    b.room("first room").grid(2, 2).entries(2).addStatic({.kind = 16}).addLight({.type = 0x4100}).addObject(0x4400);
    b.emptySlot();
    b.room("second room").addStatic({}).addObject(0x4200);
    b.textA(std::string(40, 'a')).textB(std::string(30, 'b')).items(2).slot(1, std::string(20, 's')).slot(0);
    const std::string path = dir.file("project.prj");
    build::writeFile(path, b.build());

    Project project;
    const std::size_t before = allocations;
    ASSERT_EQ(loadProjectAndProcessBlocks(path.c_str(), project), 0);
    const std::size_t perLoad = allocations - before;
    ASSERT_GT(perLoad, 10u);
    const BulkTable* bulkBefore = bulkTable.get();
    const Trailer* trailerBefore = trailer.get();

    for (std::size_t k = 0; k < perLoad; ++k) {
        Project target;
        target.roomCount = 42;
        LoadReport report;
        failingAllocation = allocations + 1 + k;
        const int result = loadProjectAndProcessBlocks(path.c_str(), target, &report);
        ASSERT_EQ(failingAllocation, 0u) << "allocation " << k << " was not made";
        EXPECT_EQ(result, kLoadCannotOpen) << "allocation " << k;
        EXPECT_EQ(report.error, "cannot load '" + path + "': not enough memory");
        EXPECT_EQ(target.roomCount, 42);
        EXPECT_TRUE(target.rooms.empty());
        EXPECT_EQ(bulkTable.get(), bulkBefore);
        EXPECT_EQ(trailer.get(), trailerBefore);
    }
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// Under an address-space limit (ulimit -v) a file larger than it, though
// far smaller than the computer's memory, is refused by its size before
// memory for it is asked for: a sparse file of 2 GiB under a limit of 1 GiB.
TEST(AddressSpaceLimit, AFileLargerThanItIsRefusedBeforeItIsRead) {
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 30;
    constexpr std::uint64_t kFile = std::uint64_t{2} << 30;
    if (static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) <= kFile)
        GTEST_SKIP() << "this computer has no more memory than the file takes";
    TempDir dir;
    const std::string huge = dir.file("huge.prj");
    const std::string err = dir.file("err");
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, static_cast<off_t>(kFile)) == 0;
        ::close(fd);
        if (!sized) GTEST_SKIP() << "this file system cannot hold a 2 GiB sparse file";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const rlimit limit{kLimit, kLimit};
        if (errFd < 0 || ::dup2(errFd, STDERR_FILENO) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
        ::execl(VESMAREL_CLI, VESMAREL_CLI, "check", huge.c_str(), static_cast<char*>(nullptr));
        ::_exit(101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const auto shown = build::readFile(err);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(std::string(shown.begin(), shown.end()),
              "vesmarel-cli: cannot load '" + huge + "': not enough memory for a file of 2 GiB\n");
}
#endif

}  // namespace
}  // namespace vesmarel
