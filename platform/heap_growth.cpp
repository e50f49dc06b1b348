#include "platform/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kest::platform {

// A search over 20,000 car kinds builds about 90 MiB of answer tree and records on two threads.
// With the C library's default padding of 128 KiB the heaps grew 6,500 times (an mprotect or
// brk each) and the search took 0.355 s; with 64 MiB it takes 0.335 s. Only address space is
// reserved: pages become memory when they are used. The price is that up to this much freed
// memory stays with the process instead of going back to the system.
constexpr int kHeapPaddingBytes = 64 << 20;

void GrowHeapInLargeSteps() {
#if defined(__GLIBC__)
  ::mallopt(M_TOP_PAD, kHeapPaddingBytes);
#endif
}

}  // namespace kest::platform
