#include "Foundation/heap.h"

#include "Foundation/resident_code.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fdn {

void returnFreedHeapToSystem()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    detail::freedHeapReturned();
}

} // namespace fdn
