// The clipboard keeper against a real X server: a process that borrowed the user's clipboard
// and gave it back is killed at random moments, and the user's item stays on the clipboard byte
// for byte; the keeper gives way to the user's next copy, to a newer keeper and to a closed
// display.

#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/desktop_run.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace Platform::Clipboard {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;

// What the user copied: text, a password manager's secret hint, binary and 32-bit data, and a
// target large enough to travel in INCR chunks. Types are named as a reader sees them.
ClipboardItem userItem(int round)
{
    const QByteArray text = "the user's words, round " + QByteArray::number(round) + " \xc3\xa9\xe2\x82\xac";
    QByteArray large(300 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131 + i / 7 + round) & 0xff);
    const QByteArray numbers("\x01\x00\x00\x00\xff\xff\xff\x7f", 8);
    return {{"UTF8_STRING", text, "UTF8_STRING", 8},
            {"text/plain", text, "text/plain", 8},
            {"x-kde-passwordManagerHint", "secret", "x-kde-passwordManagerHint", 8},
            {"application/x-vorela-numbers", numbers, "INTEGER", 32},
            {"application/octet-stream", large, "application/octet-stream", 8}};
}

// The keepers started from the restorer program that are still running.
int runningKeepers()
{
    int count = 0;
    const QString restorer = QFileInfo(QStringLiteral(VORELA_CLIPBOARD_TEST_RESTORER)).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(clipboardKeeperArgument))
            continue;
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        const bool zombie = status.open(QIODevice::ReadOnly) && status.readAll().contains(") Z ");
        if (!zombie && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == restorer
            && fdn::testing::inThisDesktopRun(pid.toLongLong()))
            ++count;
    }
    return count;
}

class ClipboardKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
    }
    void TearDown() override
    {
        // A copy of our own ends the keepers; stopping then leaves the clipboard empty.
        runTask(user->write({{"UTF8_STRING", "done", {}, 8}}));
        EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
        user->stop();
    }

    // Starts the restorer; returns once it printed `said` (it gave the user's item back).
    std::unique_ptr<QProcess> borrowAndGiveBack(
        const QStringList& arguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QByteArray& said = "restored")
    {
        auto restorer = std::make_unique<QProcess>();
        restorer->setProcessEnvironment(environment);
        restorer->start(QStringLiteral(VORELA_CLIPBOARD_TEST_RESTORER), arguments);
        EXPECT_TRUE(restorer->waitForReadyRead(5000));
        EXPECT_EQ(restorer->readAll().trimmed(), said);
        return restorer;
    }

    static void killHard(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }

    std::shared_ptr<X11Clipboard> user = std::make_shared<X11Clipboard>();
    X11Clipboard reader;
};

TEST(KeeperHandOverTest, EveryFlavorCrossesByteExactAndOnlyAWholeEncodingDecodes)
{
    const KeeperHandOver handOver{{{"UTF8_STRING", "text", {}, 8},
                                   {"x-kde-passwordManagerHint", "secret", "x-kde-passwordManagerHint", 8},
                                   {"application/x-empty", "", {}, 8},
                                   {"application/x-vorela-numbers", QByteArray("\0\0\0\x01", 4), "INTEGER", 32}},
                                  0x2a00005,
                                  0x1c00002};
    const QByteArray encoded = encodeKeeperHandOver(handOver);

    EXPECT_EQ(decodeKeeperHandOver(encoded), handOver);
    EXPECT_EQ(decodeKeeperHandOver(encodeKeeperHandOver({})), KeeperHandOver{});
    for (qsizetype cut = 0; cut < encoded.size(); ++cut)
        ASSERT_EQ(decodeKeeperHandOver(encoded.left(cut)), std::nullopt) << cut;
    EXPECT_EQ(decodeKeeperHandOver(encoded + "x"), std::nullopt);
}

TEST_F(ClipboardKeeperTest, KilledAtRandomMomentsAfterGivingTheClipboardBackNoneIsLost)
{
    std::random_device seed;
    const unsigned seedValue = seed();
    std::mt19937 random(seedValue);
    std::uniform_int_distribution<int> delayMs(0, 150);
    int lost = 0;
    for (int round = 0; round < 20; ++round) {
        const ClipboardItem item = userItem(round);
        runTask(user->write(item));
        std::unique_ptr<QProcess> restorer = borrowAndGiveBack();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        killHard(*restorer);

        if (!eventually([&] { return runTask(reader.snapshot()) == item; }, 3s))
            ++lost;
        EXPECT_TRUE(eventually([] { return runningKeepers() <= 1; })) << "one keeper at a time";
    }
    EXPECT_EQ(lost, 0) << "seed " << seedValue;
}

// The guard of a reading's copy: the process is killed after the application's copy took the
// clipboard and before any restore. The guard gives the user's item back, also one the process
// served itself (its features share one clipboard); it leaves alone a clipboard the copy never
// reached, and a dismissed guard gives nothing back.
TEST_F(ClipboardKeeperTest, AGuardGivesTheUsersItemBackOnlyWhenKilledAfterTheCopyTookTheClipboard)
{
    struct Case
    {
        const char* name;
        const char* mode;
        bool copyLands;
        bool givenBack;
    };
    const ClipboardItem copied{{"UTF8_STRING", "the selection the application copied", "UTF8_STRING", 8}};
    const std::vector<Case> cases{
        {"killed after the copy", "guard", true, true},
        {"killed before the copy", "guard", false, false},
        {"dismissed, then the copy", "dismiss", true, false},
        {"our own item, killed after the copy", "own-guard", true, true},
    };
    X11Clipboard application;
    for (int round = 0; round < int(cases.size()); ++round) {
        const Case& c = cases[size_t(round)];
        SCOPED_TRACE(c.name);
        const ClipboardItem item = userItem(round);
        runTask(user->write(item));
        std::unique_ptr<QProcess> guarded = borrowAndGiveBack(
            {QString::fromLatin1(c.mode)}, QProcessEnvironment::systemEnvironment(),
            c.mode == QByteArray("dismiss") ? "dismissed" : "guarded");
        if (c.copyLands)
            runTask(application.write(copied));
        killHard(*guarded);

        const ClipboardItem expected = c.copyLands && !c.givenBack ? copied : item;
        EXPECT_TRUE(eventually([&] { return runTask(reader.snapshot()) == expected; }, 3s));
        // A guard that gave the item back serves it from then on; any other has ended.
        EXPECT_TRUE(eventually([&] { return runningKeepers() == (c.givenBack ? 1 : 0); }, 3s));
    }
    application.stop();
}

TEST_F(ClipboardKeeperTest, TheUsersNextCopyWinsAndEndsTheKeeper)
{
    runTask(user->write(userItem(1)));
    std::unique_ptr<QProcess> restorer = borrowAndGiveBack();
    // At once: the keeper may not have taken over yet, and must not take over this copy.
    const ClipboardItem copied{{"UTF8_STRING", "copied right after", "UTF8_STRING", 8}};
    runTask(user->write(copied));
    killHard(*restorer);

    EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runTask(reader.snapshot()), copied);
}

TEST_F(ClipboardKeeperTest, ANewerRestoreEndsTheOlderKeeper)
{
    runTask(user->write(userItem(1)));
    std::unique_ptr<QProcess> first = borrowAndGiveBack();
    ASSERT_TRUE(eventually([] { return runningKeepers() == 1; }));
    // The second borrows from the first keeper and gives the same item back.
    std::unique_ptr<QProcess> second = borrowAndGiveBack();
    killHard(*first);
    killHard(*second);

    EXPECT_TRUE(eventually([&] { return runTask(reader.snapshot()) == userItem(1); }, 3s));
    EXPECT_TRUE(eventually([] { return runningKeepers() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runningKeepers(), 1);
}

TEST_F(ClipboardKeeperTest, TheKeeperEndsWithItsDisplay)
{
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("64x64x24")});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    {
        X11Clipboard owner(display.constData());
        runTask(owner.write(userItem(2)));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        std::unique_ptr<QProcess> restorer = borrowAndGiveBack({}, environment);
        killHard(*restorer);
        X11Clipboard other(display.constData());
        EXPECT_TRUE(eventually([&] { return runTask(other.snapshot()) == userItem(2); }, 3s));
        owner.stop();
        other.stop();
    }
    ASSERT_EQ(runningKeepers(), 1);

    server.terminate();
    server.waitForFinished(5000);
    EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
}

} // namespace
} // namespace Platform::Clipboard
