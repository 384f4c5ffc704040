#include "Foundation/heap.h"
#include "Foundation/resident_code.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

namespace fdn {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runUntilIdle;

// Constants of the test program: one page of them is written below, the loader's bytes replaced.
alignas(65536) const unsigned char pagesOfConstants[2 * 65536] = {42, 43};

// Resident kilobytes of the process's mappings of files that it cannot write.
std::size_t residentReadOnlyFileKb()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    std::size_t kb = 0;
    bool counted = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[0].contains('-') && fields[5].startsWith('/'))
            counted = !fields[1].contains('w');
        else if (fields.size() >= 5 && fields[0].contains('-'))
            counted = false;
        else if (counted && fields.size() >= 2 && fields[0] == "Rss:")
            kb += fields[1].toULongLong();
    }
    return kb;
}

TEST(ResidentCodeTest, CodeAndConstantsLeaveTheProcessAndRunAgainAfter)
{
    const std::size_t before = residentReadOnlyFileKb();
    const std::size_t released = releaseResidentCode();
    const std::size_t after = residentReadOnlyFileKb();

    EXPECT_GT(released, std::size_t(1) << 20);
    EXPECT_LT(after, before / 2) << before << " KB before, " << after << " KB after";
    // The code this test runs next, and the library calls below, come back from the page cache.
    QString text = QStringLiteral("still %1").arg(42);
    EXPECT_EQ(text, QStringLiteral("still 42"));
}

TEST(ResidentCodeTest, APageWrittenSinceItWasLoadedKeepsItsBytes)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    auto* written = const_cast<unsigned char*>(pagesOfConstants);
    ASSERT_EQ(::mprotect(written, std::size_t(pageSize), PROT_READ | PROT_WRITE), 0);
    static_cast<volatile unsigned char*>(written)[0] = 7;
    ASSERT_EQ(::mprotect(written, std::size_t(pageSize), PROT_READ), 0);
    const volatile unsigned char* untouched = pagesOfConstants + pageSize;
    ASSERT_EQ(untouched[0], 0);

    releaseResidentCode();

    // Dropped, the page would read the file's 42 again.
    EXPECT_EQ(static_cast<const volatile unsigned char*>(written)[0], 7);
    EXPECT_EQ(static_cast<const volatile unsigned char*>(written)[1], 43);
    EXPECT_EQ(untouched[0], 0);
}

struct Releases
{
    FakeClock clock;
    int count = 0;
    bool allowed = true;

    QuietCodeRelease::Settings settings()
    {
        return {{&clock, 30s}, [this] { return allowed; }, [this](std::size_t, std::chrono::nanoseconds) { ++count; }};
    }
    void heapReturned()
    {
        returnFreedHeapToSystem();
        runUntilIdle();
    }
};

TEST(ResidentCodeTest, TheCodeGoesOnceThirtySecondsHavePassedSinceTheLastReturnOfFreedHeap)
{
    Releases releases;
    const QuietCodeRelease quiet(releases.settings());

    releases.heapReturned();
    releases.clock.advance(20s);
    releases.heapReturned();
    releases.clock.advance(29s);
    EXPECT_EQ(releases.count, 0);

    releases.clock.advance(1s);
    EXPECT_EQ(releases.count, 1);
    // Nothing more went: no second release.
    releases.clock.advance(5min);
    EXPECT_EQ(releases.count, 1);
}

TEST(ResidentCodeTest, NothingIsReleasedWhileInUseNorOnceTheReleaseEnded)
{
    Releases releases;
    releases.allowed = false;
    {
        const QuietCodeRelease quiet(releases.settings());
        releases.heapReturned();
        releases.clock.advance(1min);
        EXPECT_EQ(releases.count, 0);

        // The next return waits again.
        releases.allowed = true;
        releases.heapReturned();
        releases.clock.advance(1min);
        EXPECT_EQ(releases.count, 1);

        releases.heapReturned();
    }
    // Ended within its wait, and a return after the end starts none.
    releases.heapReturned();
    releases.clock.advance(1min);
    EXPECT_EQ(releases.count, 1);
}

} // namespace
} // namespace fdn
