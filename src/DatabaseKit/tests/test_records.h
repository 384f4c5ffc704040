#pragma once

// Records and helpers shared by the DatabaseKit tests.

#include "DatabaseKit/sqlite_database_manager.h"
#include "Foundation/json.h"
#include "Foundation/testing/run.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace DatabaseKitTests {

using namespace DatabaseKit;

// One field of each kind the store reads back (booleans are only written: see Mixed).
struct Sample
{
    QUuid id;
    QString name;
    qint64 count = 0;
    double score = 0;
    QDateTime createdAt;
    QByteArray payload;
    std::optional<QString> note;
    std::optional<QStringList> tags;

    static QString tableName() { return QStringLiteral("samples"); }
    static void defineSchema(TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("name"), ColumnType::text)
            .column(QStringLiteral("count"), ColumnType::integer)
            .column(QStringLiteral("score"), ColumnType::real)
            .column(QStringLiteral("created_at"), ColumnType::real)
            .column(QStringLiteral("payload"), ColumnType::blob, {.nullable = true})
            .column(QStringLiteral("note"), ColumnType::text, {.nullable = true})
            .column(QStringLiteral("tags"), ColumnType::text, {.nullable = true})
            .index(QStringLiteral("name"));
    }

    friend bool operator==(const Sample&, const Sample&) = default;
};
FDN_JSON_FIELDS(Sample, id, name, count, score, createdAt, payload, note, tags)

inline Sample makeSample(const QString& name, qint64 count = 1)
{
    Sample sample;
    sample.id = QUuid::createUuid();
    sample.name = name;
    sample.count = count;
    sample.score = 2.5;
    sample.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    sample.payload = QByteArray("\x00\x01\xfe", 3);
    return sample;
}

// A record whose table has nothing but its id.
struct OnlyId
{
    QUuid id;
    static QString tableName() { return QStringLiteral("only_id"); }
    static void defineSchema(TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), ColumnType::text, {.primaryKey = true});
    }
};
FDN_JSON_FIELDS(OnlyId, id)

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

// Runs `task` and returns the DatabaseKitError it throws; fails the test when it throws none.
template<typename R>
std::optional<DatabaseKitError> errorOf(QCoro::Task<R> task)
{
    try {
        fdn::testing::runTask(std::move(task));
    } catch (const DatabaseKitError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a DatabaseKitError";
    return std::nullopt;
}

class DatabaseTest : public ::testing::Test
{
protected:
    DatabaseConfiguration configuration(QList<DatabaseMigration> migrations = {},
                                        QList<RecordType> types = {recordType<Sample>()}) const
    {
        return DatabaseConfiguration{QStringLiteral("test"), m_dir.filePath(QStringLiteral("db")), std::move(types),
                                     std::move(migrations), false};
    }
    QString databasePath() const { return configuration().databasePath(); }

    std::shared_ptr<SQLiteDatabaseManager> openManager(const DatabaseConfiguration& config)
    {
        auto manager = std::make_shared<SQLiteDatabaseManager>();
        run(manager->openDatabase(config));
        return manager;
    }

    QTemporaryDir m_dir;
};

} // namespace DatabaseKitTests
