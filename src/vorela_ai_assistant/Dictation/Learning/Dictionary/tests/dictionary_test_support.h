#pragma once
// Per-user "app" databases in a private folder and the log lines of the dictionary components,
// for the dictionary's tests.

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/database_accessor.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictionary_entry_record.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace vorela::dictionary_testing {

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

inline void runVoid(QCoro::Task<void> task)
{
    fdn::testing::runTask(std::move(task));
}

// An entry made `seconds` after 2026-01-01 00:00 UTC.
inline DictionaryEntryRecord entryAt(int seconds, const char* word, std::optional<QString> replacement = std::nullopt)
{
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    return DictionaryEntryRecord{QUuid::createUuid(), QString::fromUtf8(word), std::move(replacement),
                                 base.addMSecs(seconds * 1000 + 250)};
}

// Every log line of the program as "<label> <message>".
class LabelledLines
{
public:
    static LabelledLines& shared();
    void append(QString line);
    QStringList lines() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class DictionaryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { LabelledLines::shared().clear(); }

    DatabaseKit::DatabaseConfiguration configuration(const QString& userId) const
    {
        return DatabaseKit::DatabaseConfiguration{appDatabaseName(), m_dir.path() + QLatin1Char('/') + userId,
                                                  appRecordTypes(), appMigrations(), false};
    }
    // The database of `userId`, opened once and kept.
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> openDatabase(const QString& userId = QStringLiteral("user-a"));
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database(const QString& userId = QStringLiteral("user-a"))
    {
        return openDatabase(userId);
    }
    // An accessor serving these databases; `failing` users' databases do not open.
    std::shared_ptr<DatabaseAccessor> accessor(std::shared_ptr<AuthenticationModule::CurrentUserInteractor> users,
                                               QStringList failing = {});

    bool logged(const QString& text) const;
    // The lines of the dictionary store.
    QStringList storeLines() const;
    QStringList linesOf(const QString& label) const;

    QTemporaryDir m_dir;
    std::map<QString, std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>> m_databases;
};

inline AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                        nullptr);
}

} // namespace vorela::dictionary_testing
