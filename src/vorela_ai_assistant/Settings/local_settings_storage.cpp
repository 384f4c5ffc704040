#include "Settings/local_settings_storage.h"

#include <QStringDecoder>

namespace vorela {

const QUuid LocalSettingsStorage::snapshotId(QStringLiteral("00000000-0000-0000-0000-000000000001"));

LocalSettingsStorage::LocalSettingsStorage(DatabaseSource databaseAccessor, QString ownerUserId)
    : m_databaseAccessor(std::move(databaseAccessor))
    , m_ownerUserId(std::move(ownerUserId))
{
}

QCoro::Task<std::shared_ptr<DatabaseKit::DatabaseStore<SettingsSnapshotRecord>>> LocalSettingsStorage::recordStore()
{
    const std::shared_ptr<DatabaseKit::DatabaseManager> database = co_await m_databaseAccessor(m_ownerUserId);
    co_return co_await database->store<SettingsSnapshotRecord>();
}

QCoro::Task<void> LocalSettingsStorage::saveSnapshot(SettingsMap settings)
{
    const auto store = co_await recordStore();
    const QByteArray json = fdn::JsonEncoder{}.encode(settings);
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder(json);
    if (decoder.hasError())
        throw LocalSettingsStorageError(LocalSettingsStorageError::Code::encodingFailed);
    SettingsSnapshotRecord record;
    record.id = snapshotId;
    record.settingsJson = std::move(text);
    co_await store->upsert(std::move(record));
}

QCoro::Task<std::optional<SettingsMap>> LocalSettingsStorage::loadSnapshot()
{
    const auto store = co_await recordStore();
    const std::optional<SettingsSnapshotRecord> record = co_await store->fetch(snapshotId);
    if (!record)
        co_return std::nullopt;
    co_return fdn::JsonDecoder{}.decode<SettingsMap>(record->settingsJson.toUtf8());
}

} // namespace vorela
