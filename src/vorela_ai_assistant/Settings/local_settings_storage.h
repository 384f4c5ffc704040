#pragma once
// A user's settings map as the one snapshot row of that user's database.

#include "Settings/local_settings_accessor.h"
#include "Settings/settings_snapshot_record.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class LocalSettingsStorageError : public std::exception
{
public:
    enum class Code { encodingFailed };
    explicit LocalSettingsStorageError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    const char* what() const noexcept override { return "encodingFailed"; }

private:
    Code m_code;
};

class LocalSettingsStorage final : public LocalSettingsStorageType
{
public:
    // A user's database, opened (and migrated) on first use; the shared database accessor's
    // `database(userId)`.
    using DatabaseSource = std::function<QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseManager>>(QString userId)>;

    // The source over the shared database accessor (anything with `database(userId)`).
    template<typename Accessor>
    static DatabaseSource databaseSource(std::shared_ptr<Accessor> accessor)
    {
        return [accessor](QString userId) -> QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseManager>> {
            std::shared_ptr<DatabaseKit::DatabaseManager> database = co_await accessor->database(std::move(userId));
            co_return database;
        };
    }

    // The row's identifier, the same in every user's database.
    static const QUuid snapshotId;

    // `ownerUserId` is the signed-in user's id, or "anonymous".
    LocalSettingsStorage(DatabaseSource databaseAccessor, QString ownerUserId);

    QCoro::Task<void> saveSnapshot(SettingsMap settings) override;
    QCoro::Task<std::optional<SettingsMap>> loadSnapshot() override;

    const QString& ownerUserId() const { return m_ownerUserId; }

private:
    QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseStore<SettingsSnapshotRecord>>> recordStore();

    const DatabaseSource m_databaseAccessor;
    const QString m_ownerUserId;
};

} // namespace vorela
