// The clipboard against a real X server and a separate owner program: every target read and
// served back byte for byte (INCR both ways), a hung owner, the change count, text lengths, and
// several users of one connection at once.

#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/desktop.h"

#include "clipboard_test_payload.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace Platform::Clipboard {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;

ClipboardItem expectedItem(const std::string& text = {})
{
    ClipboardItem item;
    for (const auto& [target, bytes] : clipboard_test::payload(text))
        item.push_back({QByteArray::fromStdString(target), QByteArray::fromStdString(bytes),
                        QByteArray::fromStdString(target), 8});
    return item;
}

class X11ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
    }
    void TearDown() override
    {
        for (auto& owner : m_owners) {
            owner->kill();
            owner->waitForFinished(2000);
        }
    }

    // Starts the owner program; returns once it owns the clipboard.
    QProcess* startOwner(const QStringList& arguments)
    {
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), arguments);
        EXPECT_TRUE(owner->waitForReadyRead(5000));
        EXPECT_TRUE(owner->readAll().startsWith("ready"));
        m_owners.push_back(std::move(owner));
        return m_owners.back().get();
    }

    // An independent reader of one target.
    static QByteArray readWithXclip(const QString& target)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                     QStringLiteral("-o")});
        xclip.closeWriteChannel();
        if (!xclip.waitForFinished(5000))
            return {};
        return xclip.readAllStandardOutput();
    }

    std::vector<std::unique_ptr<QProcess>> m_owners;
};

TEST_F(X11ClipboardTest, SnapshotHoldsEveryDataTargetByteExactIncludingAnIncrTransfer)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
    startOwner({QStringLiteral("own")});

    const ClipboardItem item = fdn::testing::runTask(clipboard.snapshot());

    EXPECT_EQ(item, expectedItem());
}

TEST_F(X11ClipboardTest, RestoreServesEveryTargetVerbatimToOtherClients)
{
    X11Clipboard clipboard({}, ClipboardLimits{.incrChunkBytes = 100 * 1024});
    QProcess* owner = startOwner({QStringLiteral("own")});
    const ClipboardItem saved = fdn::testing::runTask(clipboard.snapshot());
    ASSERT_EQ(saved.size(), 4u);

    fdn::testing::runTask(clipboard.write(saved));
    EXPECT_TRUE(owner->state() == QProcess::NotRunning || owner->waitForFinished(2000))
        << "the owner loses the selection";

    X11Clipboard reader;
    EXPECT_EQ(fdn::testing::runTask(reader.snapshot()), saved);
    for (const ClipboardFlavor& flavor : saved)
        EXPECT_EQ(readWithXclip(QString::fromLatin1(flavor.target)), flavor.data) << flavor.target.constData();
}

// A paste is a request for our text; a look at the targets or at a marker is not. Each write
// starts the count again; a stopped clipboard tells none.
TEST_F(X11ClipboardTest, OnlyFetchesOfOurTextAreCountedSinceOurLastWrite)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
    const ClipboardItem ours{{"UTF8_STRING", "pasted", {}, 8},
                             {"text/html", "<b>pasted</b>", {}, 8},
                             {"x-kde-passwordManagerHint", "secret", {}, 8}};
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_FALSE(readWithXclip(QStringLiteral("TARGETS")).isEmpty());
    EXPECT_EQ(readWithXclip(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(readWithXclip(QStringLiteral("UTF8_STRING")), QByteArray("pasted"));
    EXPECT_EQ(clipboard.ownTextFetches(), 1);
    EXPECT_EQ(readWithXclip(QStringLiteral("text/html")), QByteArray("<b>pasted</b>"));
    EXPECT_EQ(clipboard.ownTextFetches(), 2);
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    // A restore still waiting when the clipboard stops asks on.
    clipboard.stop();
    EXPECT_EQ(clipboard.ownTextFetches(), std::nullopt);
}

TEST_F(X11ClipboardTest, AHungOwnerCostsOnlyThePerTargetTimeout)
{
    X11Clipboard clipboard({}, ClipboardLimits{.perTargetTimeout = 300ms});
    startOwner({QStringLiteral("hang")});

    QElapsedTimer timer;
    timer.start();
    const ClipboardItem item = fdn::testing::runTask(clipboard.snapshot());

    EXPECT_TRUE(item.empty());
    EXPECT_GE(timer.elapsed(), 290);
    EXPECT_LT(timer.elapsed(), 300 + 200);
}

TEST_F(X11ClipboardTest, EveryOwnerChangeCountsOnceOurOwnReSetsIncluded)
{
    X11Clipboard clipboard;
    const qint64 start = clipboard.changeCount();
    const ClipboardItem payload{{"UTF8_STRING", "one", {}, 8}};

    EXPECT_EQ(fdn::testing::runTask(clipboard.write(payload)), start + 1);
    EXPECT_EQ(fdn::testing::runTask(clipboard.write(payload)), start + 2);
    startOwner({QStringLiteral("own")});
    EXPECT_TRUE(eventually([&] { return clipboard.changeCount() == start + 3; }));
}

TEST_F(X11ClipboardTest, TextLengthOfOursAtOnceOfAnotherOwnerFetchedOfAHungOneZero)
{
    // A hung owner's other waits are 5 s: a text length back within a second kept to its own 50 ms.
    X11Clipboard clipboard({}, ClipboardLimits{.perTargetTimeout = 5s, .textLengthTimeout = 50ms});
    fdn::testing::runTask(clipboard.write({{"UTF8_STRING", "caf\xc3\xa9", {}, 8}}));
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 4);
    EXPECT_EQ(clipboard.textLengthNow(), 4);

    const qint64 ours = clipboard.changeCount();
    startOwner({QStringLiteral("own"), QString::fromUtf8("\xf0\x9f\x99\x82 hi")});
    ASSERT_TRUE(eventually([&] { return clipboard.changeCount() > ours; }));
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 5);
    EXPECT_EQ(clipboard.textLengthNow(), 5);

    const qint64 theirs = clipboard.changeCount();
    startOwner({QStringLiteral("hang")});
    ASSERT_TRUE(eventually([&] { return clipboard.changeCount() > theirs; }));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 0);
    EXPECT_LT(timer.elapsed(), 1000);
    timer.restart();
    EXPECT_EQ(clipboard.textLengthNow(), 0);
    EXPECT_LT(timer.elapsed(), 1000) << "the caller waits no longer than the time-out";
}

struct UsersAnswers
{
    ClipboardItem copyRoute;
    std::optional<ClipboardItem> writer;
    qint64 dictationLength = -1;
    ClipboardItem highlight;
};

// Awaits reads that were all started before it ran.
QCoro::Task<UsersAnswers> answersOf(QCoro::Task<ClipboardItem> copyRoute,
                                    QCoro::Task<std::optional<ClipboardItem>> writer,
                                    QCoro::Task<qint64> dictationLength, QCoro::Task<ClipboardItem> highlight)
{
    UsersAnswers answers;
    answers.copyRoute = co_await copyRoute;
    answers.writer = co_await writer;
    answers.dictationLength = co_await dictationLength;
    answers.highlight = co_await highlight;
    co_return answers;
}

// The process's features borrow one session clipboard: reads they start together on its one
// connection each end with their own whole answer, and what one of them writes is what the
// others find next.
TEST_F(X11ClipboardTest, UsersOfTheOneConnectionEachGetTheirOwnAnswer)
{
    const auto shared = std::make_shared<X11Clipboard>();
    ASSERT_TRUE(eventually([&] { return shared->isConnected(); }));
    QProcess* owner = startOwner({QStringLiteral("own")});
    const ClipboardItem theirs = expectedItem();
    const qint64 theirLength = QString::fromUtf8(textOf(theirs)).size();

    // All four are in flight on the clipboard's thread before the first answer is awaited.
    const UsersAnswers answers = fdn::testing::runTask(
        answersOf(shared->snapshot(), shared->completeSnapshot(), shared->textLength(), shared->snapshot()));

    EXPECT_EQ(answers.copyRoute, theirs);
    ASSERT_TRUE(answers.writer.has_value());
    EXPECT_EQ(*answers.writer, theirs);
    EXPECT_EQ(answers.dictationLength, theirLength);
    EXPECT_EQ(answers.highlight, theirs);

    const ClipboardItem pasted{{"UTF8_STRING", "dictated words", {}, 8}};
    const qint64 before = shared->changeCount();
    EXPECT_GT(fdn::testing::runTask(shared->write(pasted)), before);
    EXPECT_TRUE(owner->state() == QProcess::NotRunning || owner->waitForFinished(2000));
    EXPECT_EQ(shared->textLengthNow(), 14);
    const ClipboardItem seen = fdn::testing::runTask(shared->snapshot());
    EXPECT_EQ(textOf(seen), QByteArray("dictated words"));
}

TEST_F(X11ClipboardTest, AtQuitOurItemGoesToTheClipboardManager)
{
    auto clipboard = std::make_unique<X11Clipboard>();
    QProcess* manager = startOwner({QStringLiteral("manager")});
    fdn::testing::runTask(clipboard->write({{"UTF8_STRING", "kept after we quit", {}, 8}}));

    fdn::testing::runTask(clipboard->shutdown());

    // The pump above may already have read the answer into the process's buffer.
    ASSERT_TRUE(manager->bytesAvailable() > 0 || manager->waitForReadyRead(2000));
    EXPECT_EQ(manager->readAll().trimmed(), QByteArray("saved:kept after we quit"));
}

} // namespace
} // namespace Platform::Clipboard
