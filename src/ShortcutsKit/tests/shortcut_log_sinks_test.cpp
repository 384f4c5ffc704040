#include "ShortcutsKit/shortcut_log_sinks.h"
#include "ShortcutsKit/testing/recording_shortcut_logger.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ShortcutsKit {
namespace {

using testing::RecordingShortcutLogger;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

const QDateTime kTime = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 5, 250), Qt::UTC);

TEST(PrefixedShortcutLogger, PrefixesTheMessageAndKeepsCategoryAndMetadata)
{
    auto inner = std::make_shared<RecordingShortcutLogger>();
    PrefixedShortcutLogger logger(QStringLiteral("ab12cd34"), inner);
    logger.log(ShortcutLogCategory::health, QStringLiteral("tap re-enabled"), {{"k", "v"}});
    // The default record() goes through the prefix too.
    logger.record(ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::deliveryWedge));

    const auto lines = inner->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (ShortcutLogLine{ShortcutLogCategory::health, "[ab12cd34] tap re-enabled", {{"k", "v"}}}));
    EXPECT_EQ(lines[1], (ShortcutLogLine{ShortcutLogCategory::health, "[ab12cd34] delivery wedge", {}}));
}

TEST(PrefixedShortcutLogger, WithoutAWrappedLoggerLinesAreDropped)
{
    PrefixedShortcutLogger logger(QStringLiteral("x"), nullptr);
    EXPECT_NO_THROW(logger.log(ShortcutLogCategory::gesture, QStringLiteral("m"), {{"k", "v"}}));
    EXPECT_NO_THROW(logger.record(ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::deliveryWedge)));
    EXPECT_EQ(logger.prefix().toStdString(), "x");
}

TEST(ShortcutLogFileWriter, LineFormat)
{
    EXPECT_EQ(ShortcutLogFileWriter::formatLine(kTime, ShortcutLogCategory::eventTap, "tap disabled", {}).toStdString(),
              "[2026-03-01T09:30:05.250Z] [eventTap] tap disabled\n");
    EXPECT_EQ(ShortcutLogFileWriter::formatLine(kTime, ShortcutLogCategory::gesture, "orphan key-up summary",
                                                {{"zeta", "1"}, {"alpha", "two words"}})
                  .toStdString(),
              "[2026-03-01T09:30:05.250Z] [gesture] orphan key-up summary | alpha=two words zeta=1\n");
}

TEST(ShortcutLogFileWriter, AppendsLinesFromManyThreadsWithoutLosingAny)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shortcuts.log"));
    {
        ShortcutLogFileWriter writer(path, {}, [] { return kTime; });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&writer, t] {
                for (int i = 0; i < 50; ++i)
                    writer.log(ShortcutLogCategory::health, QStringLiteral("t%1 line %2").arg(t).arg(i), {});
            });
        }
        for (auto& thread : threads)
            thread.join();
        writer.flush();
        const QList<QByteArray> lines = readAll(path).split('\n');
        EXPECT_EQ(lines.size(), 201); // 200 lines and the empty text after the last line feed
        EXPECT_TRUE(lines.contains("[2026-03-01T09:30:05.250Z] [health] t3 line 49"));
        writer.log(ShortcutLogCategory::lifecycle, QStringLiteral("last"), {});
    }
    // The destructor writes what is still queued.
    EXPECT_TRUE(readAll(path).endsWith("[lifecycle] last\n"));
}

TEST(ShortcutLogFileWriter, KeepsTheFileUnderItsCapByStartingANewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shortcuts.log"));
    const QByteArray line = ShortcutLogFileWriter::formatLine(kTime, ShortcutLogCategory::health, "x", {}).toUtf8();
    ShortcutLogFileLimits limits;
    limits.maxFileBytes = line.size() * 3;
    ShortcutLogFileWriter writer(path, limits, [] { return kTime; });
    for (int i = 0; i < 4; ++i) {
        writer.log(ShortcutLogCategory::health, QStringLiteral("x"), {});
        writer.flush();
    }
    EXPECT_EQ(readAll(path), line);
    EXPECT_EQ(readAll(path + ".1"), line + line + line);
}

TEST(ShortcutLogFileWriter, AnUnwritableFileNeitherThrowsNorBlocks)
{
    QTemporaryDir dir;
    ShortcutLogFileWriter writer(dir.filePath(QStringLiteral("missing/dir/shortcuts.log")), {}, [] { return kTime; });
    writer.log(ShortcutLogCategory::health, QStringLiteral("x"), {});
    writer.flush();
    EXPECT_EQ(writer.droppedLineCount(), 0);
}

TEST(ShortcutLogFileWriter, DropsLinesThatDoNotFitThePendingLimit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shortcuts.log"));
    const QByteArray line = ShortcutLogFileWriter::formatLine(kTime, ShortcutLogCategory::health, "x", {}).toUtf8();
    ShortcutLogFileLimits limits;
    limits.maxPendingBytes = line.size() - 1;
    ShortcutLogFileWriter writer(path, limits, [] { return kTime; });
    for (int i = 0; i < 3; ++i)
        writer.log(ShortcutLogCategory::health, QStringLiteral("x"), {});
    writer.flush();
    EXPECT_EQ(readAll(path), QByteArray());
    EXPECT_EQ(writer.droppedLineCount(), 3);
}

} // namespace
} // namespace ShortcutsKit
