// Internal: hand-overs the thread sanitizer cannot see. Qt passes posted events along and wakes
// threads through its own futex-based locks, which are not instrumented, so work handed from one
// thread to another through them looks unordered. The giving side marks a release on an address,
// the taking side an acquire on the same address; outside thread-sanitizer builds both are empty.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace fdn::detail {

// Everything this thread did so far happens before whatever follows a later acquire of `addr`.
inline void handOverRelease([[maybe_unused]] const void* addr) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(addr));
#endif
}

// Pairs with every earlier release of `addr`; an address never released costs nothing.
inline void handOverAcquire([[maybe_unused]] const void* addr) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(addr));
#endif
}

} // namespace fdn::detail
