#include "project/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

// Sanitizers bring allocators of their own.
#if defined(__SANITIZE_ADDRESS__)
#define VESMAREL_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VESMAREL_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(VESMAREL_OWN_ALLOCATOR)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define VESMAREL_HUGE_PAGE_HEAP 1
#endif

namespace vesmarel {

#ifdef VESMAREL_HUGE_PAGE_HEAP

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a project's records fit in few enough pages not to matter.
constexpr std::size_t kWorthwhile = 2 * kHugePage;
// glibc serves allocations below its mmap threshold from the heap; 32 MiB is
// the highest threshold it accepts on 64-bit systems.
constexpr int kMmapThreshold = 32 << 20;
// glibc's own limit on the number of blocks it maps at a time.
constexpr int kDefaultMmapMax = 65536;

std::uintptr_t hugePageAbove(std::uintptr_t address) { return (address + kHugePage - 1) & ~(kHugePage - 1); }
std::uintptr_t hugePageBelow(std::uintptr_t address) { return address & ~(kHugePage - 1); }

// The huge pages marked last.
std::uintptr_t markedBegin = 0;
std::uintptr_t markedEnd = 0;

// Marks the whole huge pages inside [begin, begin + size).
void adviseHugePages(void* begin, std::size_t size) {
    const auto first = hugePageAbove(reinterpret_cast<std::uintptr_t>(begin));
    const auto last = hugePageBelow(reinterpret_cast<std::uintptr_t>(begin) + size);
    if (last <= first) return;
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    markedBegin = first;
    markedEnd = last;
}

// glibc puts a 16-byte header in front of each block, and a request of n
// bytes takes n + 8 of them rounded up to 16, 32 at least.
constexpr std::size_t kBlockHeader = 2 * sizeof(std::size_t);
constexpr std::size_t kSmallestBlock = 32;

// Where the next allocation from the free top of the heap will start, or 0
// when that cannot be told.
std::uintptr_t nextFromTop() {
    // The top of glibc's main heap ends where the program break is.
    const auto topEnd = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::size_t topSize = ::mallinfo2().keepcost;
    if (topSize == 0 || topSize > topEnd) return 0;
    return topEnd - topSize + kBlockHeader;
}

// Makes the allocation after `next` start at `start` by keeping the bytes
// between them in a block that is never used.
void keepUnused(std::uintptr_t next, std::uintptr_t start) {
    if (start - next < kSmallestBlock) return;
    void* filler = std::malloc(start - next - sizeof(std::size_t));
    // Anywhere else it came from a free block rather than the top.
    if (reinterpret_cast<std::uintptr_t>(filler) != next) std::free(filler);
}

}  // namespace

void prepareHeapFor(std::size_t bytes) {
    if (bytes < kWorthwhile) return;
    // What was readied last is known to one caller at a time.
    static std::mutex readying;
    const std::lock_guard lock(readying);
    // Keep the record blocks in the heap, and the heap from shrinking back:
    // never lowered, or a later call would hand back what an earlier readied.
    static std::size_t trimThreshold = 0;
    trimThreshold = std::max(trimThreshold, std::min<std::size_t>(bytes + kWorthwhile, 1u << 30));
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThreshold));
    // Touching a huge page before it is marked leaves it to 4 KiB pages, a
    // fault each. Outside the pages marked last, the huge page that the
    // heap's top starts in may be touched already (the heap's first bytes,
    // or the huge page after those marked last, where the heap noted where
    // its top began), so allocations start after it. Inside them they go on
    // from where they are, through that page if they outgrow them.
    if (const std::uintptr_t next = nextFromTop(); next != 0) {
        if (next < markedBegin || next >= markedEnd) {
            keepUnused(next, hugePageAbove(next));
        } else if (markedEnd - next >= bytes) {
            return;
        }
    }
    // One block from the heap, however large, with a huge page to spare, as
    // it ends inside one that cannot be whole. Marked at once, and freed, it
    // merges back into the top of the heap.
    ::mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(bytes + kHugePage);
    ::mallopt(M_MMAP_MAX, kDefaultMmapMax);
    if (!block) return;
    adviseHugePages(block, bytes + kHugePage);
    std::free(block);
}

bool inputHasPages(std::size_t bytes) { return bytes >= kWorthwhile; }

void* allocateInput(std::size_t bytes) {
    if (!inputHasPages(bytes)) return ::operator new(bytes);
    // Mapped with a huge page to spare, so that it can start on a huge page.
    const std::size_t used = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t length = used + kHugePage;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapping);
    const auto aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > begin) ::munmap(mapping, aligned - begin);
    const std::size_t tail = begin + length - (aligned + used);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + used), tail);
    ::madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void freeInput(void* memory, std::size_t bytes) {
    if (!inputHasPages(bytes)) return ::operator delete(memory);
    ::munmap(memory, (bytes + kHugePage - 1) & ~(kHugePage - 1));
}

bool reuseInputPage(void* memory, std::size_t bytes, std::size_t from, std::size_t to) {
    static_assert(kInputPageBytes == kHugePage);
    if (!inputHasPages(bytes)) return false;
    auto* const base = static_cast<std::uint8_t*>(memory);
    // The page moved from stays mapped, without memory: a hole there could
    // be taken by another mapping, which freeing the input would then undo.
    // Systems without MREMAP_DONTUNMAP refuse it, and nothing is moved.
    return ::mremap(base + from, kHugePage, kHugePage, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, base + to) !=
           MAP_FAILED;
}

// The input's mapping starts on a huge page; its pages go back whole.
std::size_t releaseInputBefore(void* memory, std::size_t bytes, std::size_t released, std::size_t end) {
    if (!inputHasPages(bytes)) return 0;
    const std::size_t whole = std::min(end, bytes) & ~(kHugePage - 1);
    if (whole <= released) return released;
    ::madvise(static_cast<std::uint8_t*>(memory) + released, whole - released, MADV_DONTNEED);
    return whole;
}

#else

void prepareHeapFor(std::size_t) {}

void* allocateInput(std::size_t bytes) { return ::operator new(bytes); }

void freeInput(void* memory, std::size_t) { ::operator delete(memory); }

std::size_t releaseInputBefore(void*, std::size_t, std::size_t, std::size_t) { return 0; }

bool inputHasPages(std::size_t) { return false; }

bool reuseInputPage(void*, std::size_t, std::size_t, std::size_t) { return false; }

#endif

HeapReadiness::HeapReadiness(std::size_t expected) : readied_(expected) { prepareHeapFor(expected); }

void HeapReadiness::willAllocate(std::size_t bytes) {
    allocated_ += bytes;
    if (allocated_ <= readied_) return;
    // Readied from the top of the heap, where these bytes will be.
    const std::size_t more = std::max(bytes, allocated_ / 2);
    prepareHeapFor(more);
    readied_ = allocated_ - bytes + more;
}

}  // namespace vesmarel
