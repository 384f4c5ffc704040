// The clipboard manager over the X11 clipboard against a separate owner program: the user's
// item (text, image, a large target sent in INCR chunks) comes back byte-exact after a paste,
// and a copy made between our payload and the restore wins.

#include "AccessibilityKit/ax_clipboard_manager.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/desktop.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "../../Platform/Clipboard/tests/clipboard_test_payload.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using Platform::Clipboard::X11Clipboard;

class AXClipboardManagerDesktopTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
        clipboard = X11Clipboard::create(&shutdown);
        // Owner changes count from the moment the connection is made.
        ASSERT_TRUE(eventually([&] { return clipboard->isConnected(); }));
        pasteboard = std::make_shared<SystemPasteboard>(clipboard);
        manager = AXClipboardManager::create(
            pasteboard, std::make_shared<SleepingRestoreScheduler>(), ClipboardSnapshot::defaultMaxBytesPerFlavor,
            QStringLiteral("com.vorela.ai-assistant"), std::make_shared<AXNoOpClipboardTelemetry>(), true, &shutdown);
    }
    void TearDown() override
    {
        for (auto& owner : owners) {
            owner->kill();
            owner->waitForFinished(2000);
        }
        manager.reset();
        fdn::testing::runUntilIdle(clock);
    }

    QProcess* startOwner(const QStringList& arguments)
    {
        const qint64 before = clipboard->changeCount();
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), arguments);
        EXPECT_TRUE(owner->waitForReadyRead(5000));
        EXPECT_EQ(owner->readLine(), QByteArray("ready\n"));
        if (arguments.first() != QStringLiteral("manager")) {
            EXPECT_TRUE(eventually([&] { return clipboard->changeCount() > before; }));
        }
        owners.push_back(std::move(owner));
        return owners.back().get();
    }

    // What another client reads now, through a connection of its own.
    ClipboardSnapshot readAsAnotherClient()
    {
        auto other = std::make_shared<SystemPasteboard>(std::make_shared<X11Clipboard>());
        return fdn::testing::runTask(
            ClipboardSnapshot::capture(other, ClipboardSnapshot::defaultMaxBytesPerFlavor, std::nullopt), clock);
    }

    fdn::ShutdownSequence shutdown;
    std::shared_ptr<X11Clipboard> clipboard;
    std::shared_ptr<SystemPasteboard> pasteboard;
    std::shared_ptr<AXClipboardManager> manager;
    std::vector<std::unique_ptr<QProcess>> owners;
};

TEST_F(AXClipboardManagerDesktopTest, ThePasteBorrowsTheClipboardAndGivesEveryTargetBackByteExact)
{
    startOwner({QStringLiteral("own")});
    const ClipboardSnapshot saved = fdn::testing::runTask(manager->captureSnapshot(), clock);
    ASSERT_EQ(saved.items.size(), 1);
    const auto served = clipboard_test::payload();
    ASSERT_EQ(saved.items.first().size(), qsizetype(served.size()));
    for (qsizetype i = 0; i < saved.items.first().size(); ++i) {
        EXPECT_EQ(saved.items.first()[i].type.toStdString(), served[size_t(i)].first);
        EXPECT_EQ(saved.items.first()[i].data.toStdString(), served[size_t(i)].second);
    }

    const qint64 count = fdn::testing::runTask(
        manager->writeTransient(QStringLiteral("payload"), 100ms, AXPasteboardSensitivity::concealed), clock);
    EXPECT_EQ(count, manager->lastOwnWriteChangeCount());
    const ClipboardSnapshot payload = readAsAnotherClient();
    ASSERT_EQ(payload.items.size(), 1);
    QStringList types;
    for (const PasteboardFlavor& flavor : payload.items.first())
        types.append(flavor.type);
    EXPECT_TRUE(types.contains(QStringLiteral("UTF8_STRING")));
    EXPECT_TRUE(types.contains(PasteboardType::concealed));
    EXPECT_TRUE(types.contains(PasteboardType::passwordManagerHint));

    manager->scheduleRestore(saved, 100ms);
    ASSERT_TRUE(eventually([&] { return !manager->hasPendingRestore(); }));
    EXPECT_EQ(readAsAnotherClient(), saved);
}

TEST_F(AXClipboardManagerDesktopTest, ACopyBetweenPayloadAndRestoreWins)
{
    startOwner({QStringLiteral("own")});
    const ClipboardSnapshot saved = fdn::testing::runTask(manager->captureSnapshot(), clock);
    fdn::testing::runTask(manager->writeTransient(QStringLiteral("payload"), 100ms), clock);
    QProcess* later = startOwner({QStringLiteral("own"), QStringLiteral("copied later")});

    manager->scheduleRestore(saved, 100ms);
    ASSERT_TRUE(eventually([&] { return !manager->hasPendingRestore(); }));

    EXPECT_EQ(later->state(), QProcess::Running) << "the later copy still owns the clipboard";
    const ClipboardSnapshot now = readAsAnotherClient();
    ASSERT_EQ(now.items.size(), 1);
    EXPECT_EQ(now.items.first().first().data, QByteArray("copied later"));
}

TEST_F(AXClipboardManagerDesktopTest, ARestoreStillPendingAtQuitRunsAndOutlivesUsInTheClipboardManager)
{
    startOwner({QStringLiteral("own"), QStringLiteral("the user's words")});
    const ClipboardSnapshot saved = fdn::testing::runTask(manager->captureSnapshot(), clock);
    fdn::testing::runTask(manager->writeTransient(QStringLiteral("payload"), 100ms), clock);
    manager->scheduleRestore(saved, 10s);
    QProcess* clipboardManager = startOwner({QStringLiteral("manager")});

    fdn::testing::runTask(shutdown.run(), clock);

    EXPECT_FALSE(manager->hasPendingRestore());
    EXPECT_FALSE(clipboard->isConnected());
    // The pump above may already have read the answer into the process's buffer.
    ASSERT_TRUE(clipboardManager->bytesAvailable() > 0 || clipboardManager->waitForReadyRead(2000));
    EXPECT_EQ(clipboardManager->readAll().trimmed(), QByteArray("saved:the user's words"));
}

} // namespace
} // namespace AccessibilityKit
