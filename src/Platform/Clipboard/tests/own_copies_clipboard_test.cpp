// The clipboard where no client may watch it: our copies reach Qt's clipboard, and the user's
// item is never taken for complete, so no copy is made over it.
#include "Platform/Clipboard/own_copies_clipboard.h"

#include "Foundation/testing/run.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
