// The text writer's restore where our copies go out through Qt's clipboard alone (GNOME without
// Xwayland): an unverified paste keeps our text there until the application fetched it.
#include "AccessibilityKit/ax_clipboard_manager.h"
#include "AccessibilityKit/ax_writer.h"

#include "Foundation/testing/run.h"
#include "Platform/Clipboard/own_copies_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <optional>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Clipboard::CompositorKeeps;
using Platform::Clipboard::OwnCopiesClipboard;

struct OwnCopiesRestoreCase
{
    const char* name;
    CompositorKeeps compositor;
    // When the application fetches the paste's text, after the restore was scheduled; none: never.
    std::optional<fdn::Duration> pasteAt;
    // Our text is still there just before this; the earlier item is back by `restoredBy`.
    fdn::Duration ourTextUntil;
    fdn::Duration restoredBy;
};

void PrintTo(const OwnCopiesRestoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class AXOwnCopiesRestoreTest : public fdn::testing::FakeClockTest,
                               public testing::WithParamInterface<OwnCopiesRestoreCase>
{
protected:
    void TearDown() override
    {
        manager.reset();
        settle(std::chrono::hours(2));
    }

    void settle(fdn::Duration d)
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    // What we serve, from our own memory: reading it through Qt's clipboard would be a fetch.
    QByteArray served() { return Platform::Clipboard::textOf(fdn::testing::runTask(clipboard->snapshot())); }

    // A paste as Qt serves it: the item's UTF-8 text.
    static QByteArray fetch()
    {
        return QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain;charset=utf-8"));
    }

    std::shared_ptr<OwnCopiesClipboard> clipboard = std::make_shared<OwnCopiesClipboard>(GetParam().compositor);
    std::shared_ptr<AXClipboardManager> manager = AXClipboardManager::create(
        std::make_shared<SystemPasteboard>(clipboard), std::make_shared<SleepingRestoreScheduler>(clock),
        ClipboardSnapshot::defaultMaxBytesPerFlavor, QStringLiteral("com.vorela.ai-assistant"),
        std::make_shared<AXNoOpClipboardTelemetry>(), true, nullptr, clock);
};

TEST_P(AXOwnCopiesRestoreTest, AnUnverifiedPasteKeepsOurTextUntilItIsFetched)
{
    const OwnCopiesRestoreCase& c = GetParam();
    fdn::testing::runTask(manager->writeText(QStringLiteral("earlier copy"), AXPasteboardIntent::durableFallback,
                                             AXPasteboardSensitivity::normal),
                          clock);
    const ClipboardSnapshot saved = fdn::testing::runTask(manager->captureSnapshot(), clock);
    fdn::testing::runTask(manager->writeTransient(QStringLiteral("payload"), 100ms), clock);
    // GNOME reads each new item at once, for itself.
    if (c.compositor == CompositorKeeps::items) {
        EXPECT_EQ(fetch(), QByteArray("payload"));
    }
    manager->scheduleRestore(saved, AXWriter::restoreDelay, nullptr, AXWriter::restoreFetchBound);

    fdn::Duration elapsed{};
    if (c.pasteAt) {
        settle(*c.pasteAt);
        elapsed = *c.pasteAt;
        EXPECT_EQ(fetch(), QByteArray("payload")) << "the paste got the earlier item";
    }
    settle(c.ourTextUntil - elapsed - 1ms);
    elapsed = c.ourTextUntil - 1ms;
    EXPECT_EQ(served(), QByteArray("payload"));
    settle(c.restoredBy - elapsed);
    EXPECT_EQ(served(), QByteArray("earlier copy"));
    EXPECT_FALSE(manager->hasPendingRestore());
}

INSTANTIATE_TEST_SUITE_P(
    Pastes, AXOwnCopiesRestoreTest,
    testing::Values(
        OwnCopiesRestoreCase{"APasteFetchedLateGetsOurText", CompositorKeeps::nothing, 2500ms, 2500ms, 2530ms},
        OwnCopiesRestoreCase{"GnomesOwnReadOfThePayloadIsNoPaste", CompositorKeeps::items, 2500ms, 2500ms, 2530ms},
        OwnCopiesRestoreCase{"NobodyFetchesAndTheBoundGivesItBack", CompositorKeeps::items, std::nullopt, 5s, 5050ms}),
    [](const testing::TestParamInfo<OwnCopiesRestoreCase>& each) { return std::string(each.param.name); });

} // namespace
} // namespace AccessibilityKit
