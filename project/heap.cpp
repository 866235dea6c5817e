#include "project/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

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
#define VESMAREL_HUGE_PAGE_HEAP 1
#endif

namespace vesmarel {

#ifdef VESMAREL_HUGE_PAGE_HEAP

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a project's records fit in few enough pages not to matter.
constexpr std::size_t kWorthwhile = 2 * kHugePage;
// glibc serves allocations below its mmap threshold from the heap; 32 MiB is
// the highest threshold it accepts on 64-bit systems. Pieces as large as
// that: a huge page is lost where two meet.
constexpr std::size_t kPiece = std::size_t{30} << 20;
constexpr int kMmapThreshold = 32 << 20;

// Marks the whole huge pages inside [begin, begin + size).
void adviseHugePages(void* begin, std::size_t size) {
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + kHugePage - 1) & ~(kHugePage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void prepareHeapFor(std::size_t bytes) {
    if (bytes < kWorthwhile) return;
    // Keep the record blocks in the heap, and the heap from shrinking back:
    // never lowered, or a later call would hand back what an earlier readied.
    static std::size_t trimThreshold = 0;
    trimThreshold = std::max(trimThreshold, std::min<std::size_t>(bytes + kWorthwhile, 1u << 30));
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(trimThreshold));
    // A huge page to spare, as a piece starts and ends within huge pages
    // that cannot be whole. Touching a huge page before it is marked (as the
    // next piece's header would) leaves it to 4 KiB pages, so each piece is
    // marked at once.
    std::vector<void*> pieces;
    for (std::size_t left = bytes + kHugePage; left > 0;) {
        const std::size_t piece = std::min(left, kPiece);
        void* p = std::malloc(piece);
        if (!p) break;
        adviseHugePages(p, piece);
        pieces.push_back(p);
        left -= piece;
    }
    // Freed in reverse, they merge back into the top of the heap.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) std::free(*it);
}

void* allocateInput(std::size_t bytes) {
    if (bytes < kWorthwhile) return ::operator new(bytes);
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
    if (bytes < kWorthwhile) return ::operator delete(memory);
    ::munmap(memory, (bytes + kHugePage - 1) & ~(kHugePage - 1));
}

#else

void prepareHeapFor(std::size_t) {}

void* allocateInput(std::size_t bytes) { return ::operator new(bytes); }

void freeInput(void* memory, std::size_t) { ::operator delete(memory); }

#endif

}  // namespace vesmarel
