#pragma once

// What the recording process and the test that kills it share: the signed-in user and where
// each user's database lives.

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Database/app_database_schema.h"
#include "Database/database_accessor.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include <memory>

namespace vorela::stats_kill_testing {

inline const QString typist = QStringLiteral("typist");

inline std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> typistSignedIn()
{
    return std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(
        std::make_shared<AuthenticationModule::User>(typist, std::nullopt, std::nullopt, std::nullopt, false, false,
                                                     nullptr));
}

// Each user's application database in <root>/<user id>.
inline std::shared_ptr<DatabaseAccessor> accessorOver(
    const QString& root, std::shared_ptr<AuthenticationModule::FakeCurrentUserInteractor> users)
{
    return std::make_shared<DatabaseAccessor>(
        std::move(users), [root](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
            auto manager = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
            // Built before the await: a braced temporary inside a co_await is destroyed twice.
            DatabaseKit::DatabaseConfiguration configuration{appDatabaseName(), root + QLatin1Char('/') + userId,
                                                             appRecordTypes(), appMigrations(), false};
            co_await manager->openDatabase(std::move(configuration));
            co_return manager;
        });
}

} // namespace vorela::stats_kill_testing
