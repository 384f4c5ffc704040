// The process's pointer on a real display: the pill and the grammar polish follow one reader.

#include "Composition/pointer_registrations.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/threads.h"
#include "Platform/Pointer/testing/pointer_driver.h"

#include <gtest/gtest.h>

#include <optional>

namespace vorela {
namespace {

TEST(PointerRegistrations, ThePillAndThePolishShareOneReaderAndBothHearItsMoves)
{
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "no X display: run under scripts/headless-desktop";
    const QString reader = QStringLiteral("vorela-pointer");
    const int readersBefore = fdn::testing::threadsNamed(reader);
    fdn::ServiceContainer container;
    const std::shared_ptr<Platform::Pointer::PointerMonitor> pill = container.resolve(pointerMonitorKey);
    const std::shared_ptr<Platform::Pointer::PointerMonitor> polish = container.resolve(pointerMonitorKey);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill, polish);

    std::optional<QPoint> pillSaw;
    std::optional<QPoint> polishSaw;
    QObject::connect(pill.get(), &Platform::Pointer::PointerMonitor::moved, [&](QPoint at) { pillSaw = at; });
    QObject::connect(polish.get(), &Platform::Pointer::PointerMonitor::moved, [&](QPoint at) { polishSaw = at; });
    const QPoint target = pill->position() == QPoint(123, 77) ? QPoint(61, 45) : QPoint(123, 77);
    ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(target));
    EXPECT_TRUE(fdn::testing::eventually([&] { return pillSaw == target && polishSaw == target; }));
    // A reader names its thread once it runs: it has by the time a move came through.
    EXPECT_EQ(fdn::testing::threadsNamed(reader), readersBefore + 1);
}

} // namespace
} // namespace vorela
