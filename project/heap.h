// Readies the heap for the records of a large project.
#pragma once

#include <cstddef>

namespace vesmarel {

// Asks that the next `bytes` of heap be backed by huge pages where the system
// offers them on request (Linux with glibc); does nothing elsewhere and for
// small amounts.
//
// A large project's records are thousands of blocks of tens of kilobytes.
// Touched page by page they cost one page fault per 4 KiB, which in a virtual
// machine is about a quarter of a whole load, light and save; in 2 MiB pages
// they cost a few. The heap is grown by `bytes` once, that range is marked for
// huge pages, and it is kept rather than handed back, so the allocations that
// follow are carved from it.
void prepareHeapFor(std::size_t bytes);

}  // namespace vesmarel
