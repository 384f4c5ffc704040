// Thread-sanitizer builds only. Qt starts child processes with a vfork-style clone (CLONE_VM):
// the child runs on the parent's memory until it execs. The sanitizer's clone interceptor then
// runs its after-fork code in that child, which switches the parent's main thread to ignoring
// every lock and access for the rest of the run, and every later hand-over from it is reported
// as a race. Such clones bypass the interceptor here; the child touches nothing instrumented.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>

namespace {
using Clone = int (*)(int (*)(void*), void*, int, void*, ...);

Clone sanitizerClone()
{
    static const Clone clone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return clone;
}

Clone libcClone()
{
    static const Clone clone = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<Clone>(dlsym(libc, "clone")) : nullptr;
    }();
    return clone;
}
} // namespace

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    Clone real = (flags & CLONE_VM) && libcClone() ? libcClone() : sanitizerClone();
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
