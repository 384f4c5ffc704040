// Inserts rows one transaction at a time, printing the number committed after each, until it is
// killed. Usage: database_kit_crash_writer <folder>
#include "DatabaseKit/sqlite_database_manager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace crash_writer {

struct Entry
{
    QUuid id;
    qint64 sequence = 0;
    QString text;
    static QString tableName() { return QStringLiteral("entries"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t)
    {
        t.column(QStringLiteral("id"), DatabaseKit::ColumnType::text, {.primaryKey = true})
            .column(QStringLiteral("sequence"), DatabaseKit::ColumnType::integer)
            .column(QStringLiteral("text"), DatabaseKit::ColumnType::text);
    }
};
FDN_JSON_FIELDS(Entry, id, sequence, text)

DatabaseKit::DatabaseConfiguration configuration(const QString& folder)
{
    return DatabaseKit::DatabaseConfiguration{
        QStringLiteral("crash"), folder, {DatabaseKit::recordType<Entry>()}, {}, false};
}

Entry makeEntry(qint64 sequence)
{
    return Entry{QUuid::createUuid(), sequence, QString(2000, QLatin1Char('x'))};
}

QCoro::Task<void> writeForever(QString folder)
{
    auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    co_await manager->openDatabase(configuration(folder));
    auto store = co_await manager->store<Entry>();
    for (qint64 sequence = 1;; ++sequence) {
        co_await store->insert(makeEntry(sequence));
        std::printf("%lld\n", static_cast<long long>(sequence));
        std::fflush(stdout);
    }
}

} // namespace crash_writer

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QTimer::singleShot(0, &app, [folder] { crash_writer::writeForever(folder); });
    return app.exec();
}
