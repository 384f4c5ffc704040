// The data-control clipboard and PRIMARY in a headless KDE Wayland session, against other clients:
// wl-copy and wl-paste, a second connection of ours, and a GTK 3 entry selecting text.
#include "Platform/Clipboard/session_clipboard.h"
#include "Platform/Clipboard/wayland_clipboard.h"

#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform::Clipboard;
using namespace std::chrono_literals;

namespace {

class WaylandClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            << "needs a Wayland session: run under scripts/headless-desktop --wayland";
        ASSERT_TRUE(isDataControlOffered()) << "the compositor lists no zwlr_data_control_manager_v1";
        ASSERT_TRUE(waitFor([&] { return clipboard.isConnected(); }));
    }

    static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > limit.count())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // wl-copy stays behind serving its item until someone else takes the clipboard.
    static void wlCopy(const QStringList& arguments, const QByteArray& input)
    {
        QProcess copy;
        copy.start(QStringLiteral("wl-copy"), arguments);
        ASSERT_TRUE(copy.waitForStarted());
        copy.write(input);
        copy.closeWriteChannel();
        ASSERT_TRUE(copy.waitForFinished(5000));
        ASSERT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
    }

    static QByteArray wlPaste(const QStringList& arguments)
    {
        QProcess paste;
        paste.start(QStringLiteral("wl-paste"), arguments);
        EXPECT_TRUE(paste.waitForFinished(5000));
        return paste.readAllStandardOutput();
    }

    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

    static std::optional<QByteArray> flavor(const ClipboardItem& item, const QByteArray& target)
    {
        for (const ClipboardFlavor& f : item) {
            if (f.target == target)
                return f.data;
        }
        return std::nullopt;
    }

    WaylandClipboard clipboard;
};

TEST_F(WaylandClipboardTest, OurReadSeesWhatWlCopyOffered)
{
    const qint64 before = clipboard.changeCount();
    wlCopy({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}, QByteArray("Grüße aus wl-copy"));
    ASSERT_TRUE(waitFor([&] { return clipboard.changeCount() > before; }));
    const ClipboardItem item = fdn::testing::runTask(clipboard.snapshot());
    EXPECT_EQ(flavor(item, "text/plain;charset=utf-8"), QByteArray("Grüße aus wl-copy"));
    EXPECT_EQ(textOf(item), QByteArray("Grüße aus wl-copy"));
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), QString::fromUtf8("Grüße aus wl-copy").size());
}

TEST_F(WaylandClipboardTest, WhatWeWriteWlPasteReadsBack)
{
    const qint64 before = clipboard.changeCount();
    const qint64 after = fdn::testing::runTask(
        clipboard.write({{"text/plain;charset=utf-8", QByteArray("written by us ✓"), {}, 8},
                         {"text/plain", QByteArray("written by us ✓"), {}, 8}}));
    // Our own change is counted by the time the write returns.
    EXPECT_GT(after, before);
    EXPECT_EQ(clipboard.changeCount(), after);
    EXPECT_EQ(clipboard.textLengthNow(), QString::fromUtf8("written by us ✓").size());
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline")}), QByteArray("written by us ✓"));
    // Another client taking the clipboard ends ours and counts as a change.
    // (A type given: wl-copy 2.1 names a guessed one wrongly without xdg-mime.)
    wlCopy({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}, QByteArray("someone else"));
    EXPECT_TRUE(waitFor([&] { return clipboard.changeCount() > after; }));
    EXPECT_TRUE(waitFor([&] { return clipboard.textLengthNow() == 12; }));
}

// A paste is a send of our text; each write starts the count again.
TEST_F(WaylandClipboardTest, FetchesOfOurTextAreCountedSinceOurLastWrite)
{
    const ClipboardItem ours{{"text/plain;charset=utf-8", QByteArray("pasted"), {}, 8},
                             {"x-kde-passwordManagerHint", QByteArray("secret"), {}, 8}};
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(wlPaste({QStringLiteral("--type"), QStringLiteral("x-kde-passwordManagerHint")}), QByteArray("secret"));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(
        wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")}),
        QByteArray("pasted"));
    EXPECT_TRUE(waitFor([&] { return clipboard.ownTextFetches() == 1; }));
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
}

TEST_F(WaylandClipboardTest, EveryTypesBytesAreKeptThroughASaveAndRestore)
{
    // Another client's item of several types, binary and large ones among them.
    const ClipboardItem original{
        {"text/plain;charset=utf-8", QByteArray("the user's copy"), {}, 8},
        {"text/html", QByteArray("<b>the user's copy</b>"), {}, 8},
        {"application/x-vorela-binary", randomBytes(4096) + QByteArray(3, '\0'), {}, 8},
        {"image/png", randomBytes(700 * 1024), {}, 8},
    };
    {
        WaylandClipboard other;
        ASSERT_TRUE(waitFor([&] { return other.isConnected(); }));
        fdn::testing::runTask(other.write(original));
        ASSERT_TRUE(waitFor([&] { return !fdn::testing::runTask(clipboard.snapshot()).empty(); }));
        const std::optional<ClipboardItem> saved = fdn::testing::runTask(clipboard.completeSnapshot());
        ASSERT_TRUE(saved.has_value());
        ASSERT_EQ(saved->size(), original.size());
        for (const ClipboardFlavor& f : original)
            EXPECT_EQ(flavor(*saved, f.target), f.data) << f.target.toStdString();

        // Our own copy over it, then the user's item given back whole.
        fdn::testing::runTask(clipboard.write({{"text/plain;charset=utf-8", QByteArray("ours for a moment"), {}, 8}}));
        EXPECT_EQ(wlPaste({QStringLiteral("--no-newline")}), QByteArray("ours for a moment"));
        fdn::testing::runTask(clipboard.restore(*saved));
    }
    // A reader that stops early costs us nothing (no SIGPIPE).
    QProcess early;
    early.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("wl-paste --type image/png | head -c 10")});
    ASSERT_TRUE(early.waitForFinished(5000));
    EXPECT_EQ(early.readAllStandardOutput().size(), 10);
    // The other client is gone: what wl-paste reads now is ours, each type byte for byte.
    QList<QByteArray> listed = wlPaste({QStringLiteral("--list-types")}).trimmed().split('\n');
    std::sort(listed.begin(), listed.end());
    QList<QByteArray> expected;
    for (const ClipboardFlavor& f : original)
        expected.append(f.target);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const ClipboardFlavor& f : original) {
        EXPECT_EQ(wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"), QString::fromUtf8(f.target)}),
                  f.data)
            << f.target.toStdString();
    }
}

TEST_F(WaylandClipboardTest, ThePrimarySelectionOfAGtkEntryIsRead)
{
    QProcess entry;
    auto ended = qScopeGuard([&entry] {
        entry.kill();
        entry.waitForFinished();
    });
    entry.start(QStringLiteral(VORELA_GTK_WAYLAND_ENTRY),
                {QStringLiteral("Read this part, not this"), QStringLiteral("0"), QStringLiteral("14")});
    ASSERT_TRUE(entry.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return entry.readAllStandardOutput().contains("selected"); }, 5s))
        << entry.readAllStandardError().toStdString();
    WaylandPrimarySelection primary;
    std::optional<SelectionText> read;
    bool asked = false;
    auto wanted = [&asked](const SelectionOwner& owner) {
        asked = true;
        return owner.ownedByActiveClient;
    };
    ASSERT_TRUE(waitFor([&] {
        read = fdn::testing::runTask(primary.read(wanted));
        return read && read->text == QStringLiteral("Read this part");
    })) << (read && read->text ? read->text->toStdString() : std::string("no text"));
    EXPECT_TRUE(asked);
    // An owner not wanted gives no text.
    read = fdn::testing::runTask(primary.read([](const SelectionOwner&) { return false; }));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->text.has_value());
}

TEST_F(WaylandClipboardTest, TheSessionFactoryPicksDataControlHere)
{
    std::shared_ptr<Clipboard> session = makeSessionClipboard();
    EXPECT_NE(dynamic_cast<WaylandClipboard*>(session.get()), nullptr);
    EXPECT_NE(dynamic_cast<WaylandPrimarySelection*>(makeSessionPrimarySelection().get()), nullptr);
}

} // namespace
