#pragma once

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela::tests {

using namespace DatabaseKit;

template<typename R>
R run(QCoro::Task<R> task)
{
    return fdn::testing::runTask(std::move(task));
}

inline AuthenticationModule::UserPtr user(const QString& uid)
{
    return std::make_shared<AuthenticationModule::User>(uid, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                        nullptr);
}

inline QStringList column(const QList<StringRow>& rows, const QString& name)
{
    QStringList values;
    for (const StringRow& row : rows)
        values.append(row.value(name));
    return values;
}

// An "app" database in a private folder, opened with the given migrations.
class AppDatabaseTest : public ::testing::Test
{
protected:
    DatabaseConfiguration configuration(QList<DatabaseMigration> migrations = appMigrations(),
                                        QList<RecordType> types = appRecordTypes()) const
    {
        return DatabaseConfiguration{appDatabaseName(), m_dir.path(), std::move(types), std::move(migrations), false};
    }
    std::shared_ptr<SQLiteDatabaseManager> open(const DatabaseConfiguration& config)
    {
        auto manager = std::make_shared<SQLiteDatabaseManager>();
        run(manager->openDatabase(config));
        return manager;
    }
    QList<StringRow> rows(SQLiteDatabaseManager& db, SQL sql, SQLArguments arguments = {})
    {
        return run(db.fetchStringRows(std::move(sql), std::move(arguments)));
    }

    QTemporaryDir m_dir;
};

} // namespace vorela::tests
