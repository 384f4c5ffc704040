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

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
