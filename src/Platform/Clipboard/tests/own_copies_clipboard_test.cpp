// The clipboard where no client may watch it: our copies reach Qt's clipboard, the user's item is
// read where Qt is offered it (and never taken for complete).
#include "Platform/Clipboard/own_copies_clipboard.h"

#include "Foundation/testing/run.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Platform::Clipboard;

namespace {

TEST(OwnCopiesClipboard, OurCopiesGoOutWholeAndNothingElseIsEverComplete)
{
    OwnCopiesClipboard clipboard;
    EXPECT_EQ(fdn::testing::runTask(clipboard.completeSnapshot()), std::nullopt);
    EXPECT_TRUE(fdn::testing::runTask(clipboard.snapshot()).empty());
    EXPECT_EQ(clipboard.textLengthNow(), 0);

    const ClipboardItem item{{"text/plain;charset=utf-8", QByteArray("dictated ✓"), {}, 8},
                             {"application/x-vorela-binary", QByteArray("\0\1\2", 3), {}, 8}};
    const qint64 count = fdn::testing::runTask(clipboard.write(item));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clipboard.changeCount(), 1);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QStringLiteral("text/plain;charset=utf-8")), QByteArray("dictated ✓"));
    EXPECT_EQ(data->data(QStringLiteral("application/x-vorela-binary")), QByteArray("\0\1\2", 3));
    EXPECT_EQ(fdn::testing::runTask(clipboard.snapshot()), item);
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), QString::fromUtf8("dictated ✓").size());
    // Even right after our own copy: the user's item before it was never read.
    EXPECT_EQ(fdn::testing::runTask(clipboard.completeSnapshot()), std::nullopt);
}

// Qt hands a paste our item's data; what it reads while it takes the item (here whoever follows
// the change signal) is no paste. Each write starts the count again.
TEST(OwnCopiesClipboard, ReadsOfOurTextAfterTheWriteAreCountedAsFetches)
{
    OwnCopiesClipboard clipboard;
    EXPECT_EQ(clipboard.ownTextFetches(), std::nullopt);
    const ClipboardItem item{{"text/plain;charset=utf-8", QByteArray("pasted"), {}, 8},
                             {"text/html", QByteArray("<b>pasted</b>"), {}, 8},
                             {"x-kde-passwordManagerHint", QByteArray("secret"), {}, 8},
                             {"application/x-vorela-binary", QByteArray("\0\1", 2), {}, 8}};
    QClipboard* qtClipboard = QGuiApplication::clipboard();
    int readsWhileTaken = 0;
    const QMetaObject::Connection follower = QObject::connect(qtClipboard, &QClipboard::dataChanged, [&] {
        if (const QMimeData* data = qtClipboard->mimeData(); data && !data->text().isEmpty())
            ++readsWhileTaken;
    });
    fdn::testing::runTask(clipboard.write(item));
    QObject::disconnect(follower);
    ASSERT_EQ(readsWhileTaken, 1);
    EXPECT_EQ(clipboard.ownTextFetches(), 0);

    struct Read
    {
        const char* format;
        qint64 fetchesAfter;
    };
    for (const Read& read : {Read{"x-kde-passwordManagerHint", 0}, Read{"application/x-vorela-binary", 0},
                             Read{"text/uri-list", 0}, Read{"text/plain;charset=utf-8", 1}, Read{"text/html", 2}}) {
        SCOPED_TRACE(read.format);
        qtClipboard->mimeData()->data(QString::fromUtf8(read.format));
        EXPECT_EQ(clipboard.ownTextFetches(), read.fetchesAfter);
    }
    // A plain-text request is answered from the UTF-8 text: one fetch, not two.
    EXPECT_EQ(qtClipboard->mimeData()->text(), QStringLiteral("pasted"));
    EXPECT_EQ(clipboard.ownTextFetches(), 3);

    fdn::testing::runTask(clipboard.write(item));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    fdn::testing::runTask(clipboard.write({}));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
}

// GNOME's compositor reads each new item once to keep it: its text type of choice, an image's
// neighbour too. That one read is no paste; every other is.
TEST(OwnCopiesClipboard, TheCompositorsOwnReadOfANewItemIsNoFetch)
{
    struct Case
    {
        const char* name;
        ClipboardItem item;
        QString compositorReads;
        QString pasteReads;
        qint64 fetchesAfterBoth;
    };
    const ClipboardFlavor utf8{"text/plain;charset=utf-8", QByteArray("pasted"), {}, 8};
    const ClipboardFlavor plain{"text/plain", QByteArray("pasted"), {}, 8};
    const ClipboardFlavor html{"text/html", QByteArray("<b>pasted</b>"), {}, 8};
    const ClipboardFlavor png{"image/png", QByteArray("\x89PNG", 4), {}, 8};
    const QString utf8Type = QStringLiteral("text/plain;charset=utf-8");
    const QString plainType = QStringLiteral("text/plain");
    const QString htmlType = QStringLiteral("text/html");
    for (const Case& c : {
             Case{"UTF-8 kept, then pasted", {plain, utf8, html}, utf8Type, utf8Type, 1},
             Case{"plain kept where no UTF-8 is", {plain, html}, plainType, plainType, 1},
             Case{"UTF-8 kept, markup pasted", {utf8, html}, utf8Type, htmlType, 1},
             Case{"text kept before an image", {png, utf8}, utf8Type, utf8Type, 1},
             Case{"an image alone: no text read is the compositor's", {png, html}, htmlType, htmlType, 2},
         }) {
        SCOPED_TRACE(c.name);
        OwnCopiesClipboard clipboard(CompositorKeeps::items);
        fdn::testing::runTask(clipboard.write(c.item));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        data->data(c.compositorReads);
        data->data(c.pasteReads);
        EXPECT_EQ(clipboard.ownTextFetches(), c.fetchesAfterBoth);
        // Only the first read of the compositor's type was its own.
        data->data(c.compositorReads);
        EXPECT_EQ(clipboard.ownTextFetches(), c.fetchesAfterBoth + 1);
    }
}

// Nothing of the clipboard can be read here: our copy is held only once the compositor took it
// (its own read of the new item) or someone pasted it, never merely because we wrote it.
TEST(OwnCopiesClipboard, OurCopyIsHeldOnlyOnceTheCompositorOrAPasteReadIt)
{
    struct Case
    {
        const char* name;
        CompositorKeeps compositor;
        QString reads;
        QByteArray asked;
        bool held;
    };
    const QString utf8Type = QStringLiteral("text/plain;charset=utf-8");
    const QByteArray words("left here");
    for (const Case& c : {
             Case{"the compositor kept it", CompositorKeeps::items, utf8Type, words, true},
             Case{"the compositor ignored the write", CompositorKeeps::items, {}, words, false},
             Case{"kept, but other words asked", CompositorKeeps::items, utf8Type, "other words", false},
             Case{"a compositor that keeps nothing, and no paste", CompositorKeeps::nothing, {}, words, false},
             Case{"a compositor that keeps nothing, then a paste", CompositorKeeps::nothing, utf8Type, words, true},
         }) {
        SCOPED_TRACE(c.name);
        OwnCopiesClipboard clipboard(c.compositor);
        fdn::testing::runTask(clipboard.write({{"text/plain;charset=utf-8", words, {}, 8}}));
        if (!c.reads.isEmpty())
            QGuiApplication::clipboard()->mimeData()->data(c.reads);
        EXPECT_EQ(fdn::testing::runTask(clipboard.holdsText(c.asked)), c.held);
    }
}

// A whole item (a restore's, an image alone too) is held by the same rule: our last write holds it
// and another client read any type of it since.
TEST(OwnCopiesClipboard, AnItemIsHeldOnlyOnceSomeoneReadOurWriteOfIt)
{
    const ClipboardItem picture{{"image/png", QByteArray("\x89PNG\r\n\x1a\n", 8), {}, 8}};
    const ClipboardItem marked{picture.front(), {"x-vorela-restore", QByteArray("1"), {}, 8}};
    struct Case
    {
        const char* name;
        ClipboardItem written;
        QString reads;
        ClipboardItem asked;
        bool held;
    };
    for (const Case& c : {
             Case{"read by another client", picture, QStringLiteral("image/png"), picture, true},
             Case{"never read: the compositor ignored the write", picture, {}, picture, false},
             Case{"written with more beside it, then read", marked, QStringLiteral("x-vorela-restore"), picture, true},
             Case{"read, but another item asked", picture, QStringLiteral("image/png"), marked, false},
             Case{"nothing asked", picture, QStringLiteral("image/png"), {}, false},
         }) {
        SCOPED_TRACE(c.name);
        OwnCopiesClipboard clipboard(CompositorKeeps::items);
        fdn::testing::runTask(clipboard.write(c.written));
        if (!c.reads.isEmpty())
            QGuiApplication::clipboard()->mimeData()->data(c.reads);
        EXPECT_EQ(fdn::testing::runTask(clipboard.holdsItem(c.asked)), c.held);
    }
}

// Another client's item, as Qt is offered it (GNOME: to the window with the keyboard), is what a
// snapshot reads, so that it can be given back; ours again once we copied, and no read of our
// own item counts as a paste of it.
TEST(OwnCopiesClipboard, TheSnapshotReadsTheItemQtIsOfferedAndOursWithoutAFetch)
{
    OwnCopiesClipboard clipboard;
    auto* theirs = new QMimeData;
    const QByteArray picture("\x89PNG\r\n\0picture", 15);
    theirs->setData(QStringLiteral("image/png"), picture);
    theirs->setData(QStringLiteral("text/html"), QByteArray("<b>theirs</b>"));
    // Qt's name for an image it converts: none of the owner's types.
    theirs->setData(QStringLiteral("application/x-qt-image"), picture);
    QGuiApplication::clipboard()->setMimeData(theirs);

    ClipboardItem read = fdn::testing::runTask(clipboard.snapshot());
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.target < b.target; });
    const ClipboardItem expected{{"image/png", picture, {}, 8}, {"text/html", QByteArray("<b>theirs</b>"), {}, 8}};
    EXPECT_EQ(read, expected);

    const ClipboardItem ours{{"text/plain;charset=utf-8", QByteArray("dictated"), {}, 8}};
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(fdn::testing::runTask(clipboard.snapshot()), ours);
    EXPECT_EQ(clipboard.ownTextFetches(), 0);

    // Given back: the user's item is Qt's again, whole.
    fdn::testing::runTask(clipboard.write(expected));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), picture);
    EXPECT_EQ(fdn::testing::runTask(clipboard.snapshot()), expected);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
