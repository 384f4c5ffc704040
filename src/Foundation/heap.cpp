#include "Foundation/heap.h"

#include "Foundation/resident_code.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fdn {

namespace {

void trimAndTell(bool afterAQuietSpell)
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    detail::freedHeapReturned(afterAQuietSpell);
}

} // namespace

void returnFreedHeapToSystem()
{
    trimAndTell(false);
}

void returnFreedHeapAfterAQuietSpell()
{
    trimAndTell(true);
}

void returnFreedHeapTopsEagerly()
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

} // namespace fdn
