// Readies the heap for the records of a large project.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace vesmarel {

// Asks that the next `bytes` of heap be backed by huge pages where the system
// offers them on request (Linux with glibc); does nothing elsewhere and for
// small amounts.
//
// A large project's records are thousands of blocks of tens of kilobytes.
// Touched page by page they cost one page fault per 4 KiB, which in a virtual
// machine is about a quarter of a whole load, light and save; in 2 MiB pages
// they cost a few. The heap is grown by `bytes` at once, from a whole huge
// page, that range is marked for huge pages, and it is kept rather than
// handed back, so the allocations that follow are carved from it. Nothing is
// done when they fit in what the last call readied.
void prepareHeapFor(std::size_t bytes);

// Readies the heap for allocations whose total is learnt as they are made,
// such as a project's records as their counts are read. A first estimate is
// readied at once; allocations that outgrow it would fall back to 4 KiB
// pages, a fault each, so before they do the heap is readied again, by at
// least half of what is in use, so that it takes a few steps only.
class HeapReadiness {
public:
    explicit HeapReadiness(std::size_t expected);

    // Called before allocating `bytes` more.
    void willAllocate(std::size_t bytes);

private:
    std::size_t allocated_ = 0;
    std::size_t readied_;
};

// Memory for a whole input that is read into at once. A large one is mapped
// on its own and backed by huge pages where the system offers them on
// request: 12 MiB read into 4 KiB pages cost about 3000 page faults, as much
// as decoding it.
void* allocateInput(std::size_t bytes);
void freeInput(void* memory, std::size_t bytes);
// Gives the system back the memory of the whole huge pages of an input of
// `bytes` bytes from allocateInput, from `released` bytes in (what an
// earlier call returned, or 0) up to `end` bytes in: bytes that will not be
// read again. Returns how many bytes from the start are given back so far
// (0 where memory is not given back).
std::size_t releaseInputBefore(void* memory, std::size_t bytes, std::size_t released, std::size_t end);

// An input from allocateInput of `bytes` bytes is held in whole pages of
// kInputPageBytes (2 MiB, from its start) that releaseInputBefore can give
// back and reuseInputPage can move: Linux with glibc, large inputs only.
inline constexpr std::size_t kInputPageBytes = std::size_t{2} << 20;
bool inputHasPages(std::size_t bytes);
// Moves the memory of the page `from` bytes into such an input, which will
// not be read again, to the page `to` bytes in, which was not touched yet, so
// that reading into it takes no fresh memory from the system (which must
// clear it first). The page at `from` stays part of the input, without
// memory, as one given back. False when it could not be moved: both stay as
// they were.
bool reuseInputPage(void* memory, std::size_t bytes, std::size_t from, std::size_t to);

// A vector allocator for such memory that leaves new bytes uninitialised.
template <typename T>
struct InputAllocator {
    using value_type = T;
    InputAllocator() = default;
    template <typename U>
    InputAllocator(const InputAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocateInput(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeInput(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const InputAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vesmarel
