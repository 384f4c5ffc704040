#include "test_records.h"

#include <QProcess>

namespace DatabaseKitTests {
namespace {

// A writer killed with SIGKILL in the middle of its inserts loses no committed row, and the
// file opens cleanly afterwards.
TEST(CrashSafetyTest, KilledWriterLosesNoCommittedRow)
{
    QTemporaryDir dir;
    QProcess writer;
    writer.start(QStringLiteral(DATABASE_KIT_CRASH_WRITER), {dir.path()});
    ASSERT_TRUE(writer.waitForStarted(5000));

    qint64 committed = 0;
    QByteArray pending;
    while (committed < 300) {
        ASSERT_TRUE(writer.waitForReadyRead(10000)) << writer.readAllStandardError().toStdString();
        pending += writer.readAllStandardOutput();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            continue;
        const QList<QByteArray> lines = pending.left(end).split('\n');
        committed = lines.last().toLongLong();
        pending = pending.mid(end + 1);
    }
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(5000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);

    SQLiteDatabaseManager manager;
    run(manager.openDatabase(DatabaseConfiguration{QStringLiteral("crash"), dir.path(), {}, {}, false}));
    const auto integrity = run(manager.fetchStringRows("PRAGMA integrity_check"_sql));
    ASSERT_EQ(integrity.size(), 1);
    EXPECT_EQ(integrity[0].value(QStringLiteral("integrity_check")), QStringLiteral("ok"));
    const auto rows = run(manager.fetchStringRows(
        "SELECT CAST(COUNT(*) AS TEXT) AS n, CAST(MAX(sequence) AS TEXT) AS last FROM entries"_sql));
    ASSERT_EQ(rows.size(), 1);
    const qint64 stored = rows[0].value(QStringLiteral("n")).toLongLong();
    EXPECT_GE(stored, committed);
    EXPECT_EQ(rows[0].value(QStringLiteral("last")).toLongLong(), stored) << "rows are missing in the middle";
}

} // namespace
} // namespace DatabaseKitTests
