#include "Foundation/resident_code.h"

#include "Foundation/executor.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>

#if defined(__linux__)
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#endif

namespace fdn {

#if defined(__linux__)
namespace {

constexpr std::uint64_t pagePresent = 1ULL << 63;
// Set for a page of the page cache; clear for a private copy (copy-on-write, anonymous).
constexpr std::uint64_t pageFileOrShared = 1ULL << 61;

struct Walk
{
    int pagemap = -1;
    std::uintptr_t pageSize = 4096;
    std::size_t released = 0;
};

bool hasTextRelocations(const dl_phdr_info& object)
{
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object.dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC)
            continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(object.dlpi_addr + header.p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL || (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Unmaps each run of resident file pages in [begin, end); private copies and absent pages end a run.
void releaseRange(Walk& walk, std::uintptr_t begin, std::uintptr_t end)
{
    std::array<std::uint64_t, 512> entries{};
    std::uintptr_t runStart = 0;
    std::size_t runResident = 0;
    auto endRun = [&](std::uintptr_t at) {
        if (runResident > 0 && ::madvise(reinterpret_cast<void*>(runStart), at - runStart, MADV_DONTNEED) == 0)
            walk.released += runResident;
        runResident = 0;
        runStart = 0;
    };
    // The first page not yet checked: a read that fails ends the walk there.
    std::uintptr_t page = begin;
    while (page < end) {
        const std::size_t count = std::min<std::size_t>(entries.size(), (end - page) / walk.pageSize);
        const off_t offset = static_cast<off_t>(page / walk.pageSize * sizeof(std::uint64_t));
        const ssize_t got = ::pread(walk.pagemap, entries.data(), count * sizeof(std::uint64_t), offset);
        if (got <= 0)
            break;
        const std::size_t read = static_cast<std::size_t>(got) / sizeof(std::uint64_t);
        for (std::size_t i = 0; i < read; ++i, page += walk.pageSize) {
            const std::uint64_t entry = entries[i];
            if (!(entry & pagePresent)) {
                endRun(page);
            } else if (!(entry & pageFileOrShared)) {
                // Written since it was mapped: its bytes are no longer the file's.
                endRun(page);
            } else {
                if (runStart == 0)
                    runStart = page;
                runResident += walk.pageSize;
            }
        }
        if (read < count)
            break;
    }
    endRun(page);
}

int releaseObject(dl_phdr_info* object, size_t, void* data)
{
    auto& walk = *static_cast<Walk*>(data);
    // The kernel's page of system calls has no file behind it.
    if (object->dlpi_name && std::strstr(object->dlpi_name, "linux-vdso"))
        return 0;
    if (hasTextRelocations(*object))
        return 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) || header.p_memsz == 0)
            continue;
        const std::uintptr_t start = object->dlpi_addr + header.p_vaddr;
        // Only the pages wholly inside the segment: a page shared with a writable neighbour stays.
        const std::uintptr_t begin = (start + walk.pageSize - 1) & ~(walk.pageSize - 1);
        const std::uintptr_t end = (start + header.p_memsz) & ~(walk.pageSize - 1);
        if (begin < end)
            releaseRange(walk, begin, end);
    }
    return 0;
}

} // namespace

std::size_t releaseResidentCode()
{
    Walk walk;
    walk.pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    walk.pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (walk.pagemap < 0)
        return 0;
    // The loader's lock is held through the walk: no object is unloaded, and nothing else mapped
    // where it was, while its pages are released.
    dl_iterate_phdr(releaseObject, &walk);
    ::close(walk.pagemap);
    return walk.released;
}

#else

std::size_t releaseResidentCode()
{
    return 0;
}

#endif

struct QuietCodeRelease::Wait
{
    explicit Wait(Settings from) : settings(std::move(from)), idle(settings.time, [this] { release(); }) {}
    void release()
    {
        if (settings.mayRelease && !settings.mayRelease())
            return;
        QElapsedTimer took;
        took.start();
        const std::size_t bytes = releaseResidentCode();
        if (settings.released)
            settings.released(bytes, std::chrono::nanoseconds(took.nsecsElapsed()));
    }

    Settings settings;
    IdleRelease idle;
};

namespace {

std::atomic<bool> waiting{false};
// Touched on the main thread only.
QuietCodeRelease::Wait* current = nullptr;

} // namespace

QuietCodeRelease::QuietCodeRelease(Settings settings) : m_wait(std::make_unique<Wait>(std::move(settings)))
{
    current = m_wait.get();
    waiting = true;
}

QuietCodeRelease::~QuietCodeRelease()
{
    if (current == m_wait.get()) {
        waiting = false;
        current = nullptr;
    }
}

namespace detail {

void freedHeapReturned(bool afterAQuietSpell)
{
    if (!waiting)
        return;
    mainExecutor().post([afterAQuietSpell] {
        if (!current)
            return;
        // The spell the wait would give has passed already: the model went for having been unused.
        if (afterAQuietSpell)
            current->release();
        else
            current->idle.used(mainExecutor());
    });
}

} // namespace detail

} // namespace fdn
