// Writes dictionary entries one after another until killed: `vorela_dictionary_until_killed
// <folder>`. Prints "ready" once the database is open, then after every committed write one line
// per word it stored ("word-17"); every third write is a batch of three.

#include "Database/app_database_schema.h"
#include "Dictation/Learning/Dictionary/dictation_dictionary_storage.h"

#include "Foundation/task.h"
#include "Foundation/testing/until_killed.h"

namespace {

using namespace vorela;

DictionaryEntryRecord entryFor(int n)
{
    return DictionaryEntryRecord{QUuid::createUuid(), QStringLiteral("word-%1").arg(n), std::nullopt,
                                 QDateTime::currentDateTimeUtc()};
}

void announce(const QList<DictionaryEntryRecord>& stored)
{
    for (const DictionaryEntryRecord& entry : stored)
        fdn::testing::printLine(entry.word);
}

QCoro::Task<void> writeUntilKilled(QString folder)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    // Built before the await: a braced temporary inside a co_await is destroyed twice.
    DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), folder, appRecordTypes(), appMigrations(),
                                                     false};
    QCoro::Task<void> open = database->openDatabase(std::move(configuration));
    co_await std::move(open);
    fdn::testing::printLine(QStringLiteral("ready"));
    DictationDictionaryStorage storage(database);
    for (int n = 0;; n += 3) {
        QList<DictionaryEntryRecord> batch{entryFor(n), entryFor(n + 1), entryFor(n + 2)};
        if ((n / 3) % 3 == 2) {
            QCoro::Task<void> write = storage.insertEntries(batch);
            co_await std::move(write);
            announce(batch);
        } else {
            for (const DictionaryEntryRecord& entry : batch) {
                QCoro::Task<void> write = storage.insertEntry(entry);
                co_await std::move(write);
                announce({entry});
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return fdn::testing::runUntilKilledIn(argc, argv, writeUntilKilled);
}
