#include "worker/WorkerMemory.h"

#include <cstdlib> // defines __GLIBC__ on glibc systems

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ovrin {

void setUpWorkerMemory()
{
#if defined(__GLIBC__)
    // A fixed mmap threshold bounds the growth too, but maps and zeroes every image afresh: twice
    // the page faults and more time.
    ::mallopt(M_ARENA_MAX, 1);
#endif
}

void handBackFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace ovrin
