#pragma once
// A program that has gone quiet keeps every page of code and read-only data it ever ran mapped,
// though it will run little of it again soon. Those pages are clean copies of the files in the
// page cache: unmapping them costs nothing now, and a later use maps them back from the cache.

#include "Foundation/idle_release.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace fdn {

// Unmaps the resident pages of the loaded objects' read-only segments (the executable's and
// every library's code and constants) that still hold the file's own bytes; a page written since
// it was loaded is kept. Returns the bytes that were resident there before. Safe beside running
// threads: the loader's lock is held throughout, and a page touched again faults back in.
std::size_t releaseResidentCode();

// While one lives, each return of freed heap (`returnFreedHeapToSystem`, on any thread: a window
// gone, a model released) moves its wait's end on, and when a wait ends the resident code goes;
// a return after a quiet spell (`returnFreedHeapAfterAQuietSpell`) lets it go at once.
// Made and ended on the main thread, where the wait runs; one at a time.
class QuietCodeRelease
{
public:
    struct Settings
    {
        // How long after the last return of freed heap, and on which clock.
        IdleReleaseTime time{nullptr, std::chrono::seconds(30)};
        // Asked when the wait ends; false keeps the pages until the next wait.
        std::function<bool()> mayRelease;
        // After each release: the bytes released and the walk's time.
        std::function<void(std::size_t bytes, std::chrono::nanoseconds took)> released;
    };

    explicit QuietCodeRelease(Settings settings);
    ~QuietCodeRelease();
    QuietCodeRelease(const QuietCodeRelease&) = delete;
    QuietCodeRelease& operator=(const QuietCodeRelease&) = delete;

    struct Wait;

private:
    std::unique_ptr<Wait> m_wait;
};

namespace detail {
// Called by `returnFreedHeapToSystem` and `returnFreedHeapAfterAQuietSpell`.
void freedHeapReturned(bool afterAQuietSpell);
} // namespace detail

} // namespace fdn
