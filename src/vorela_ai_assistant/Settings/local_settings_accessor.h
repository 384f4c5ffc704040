#pragma once
// One user's settings snapshot: the storage reads and writes the whole map; the accessor in
// front of it caches the map, merges changed keys into it and lets one read or write of the row
// run at a time, in arrival order.

#include "Settings/json_value.h"

#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>

namespace vorela {

class LocalSettingsStorageType
{
public:
    virtual ~LocalSettingsStorageType() = default;
    // Writes the whole map as the user's snapshot row.
    virtual QCoro::Task<void> saveSnapshot(SettingsMap settings) = 0;
    // The stored map, or nullopt when the user has no row yet.
    virtual QCoro::Task<std::optional<SettingsMap>> loadSnapshot() = 0;
};

class LocalSettingsAccessorType
{
public:
    virtual ~LocalSettingsAccessorType() = default;
    // The user's map; empty when there is no row yet. A fired token fails the call with
    // fdn::CancellationError once its turn comes, without reading.
    virtual QCoro::Task<SettingsMap> loadSettings(std::stop_token token = {}) = 0;
    // Sets the given keys in the user's map and writes the whole map back.
    virtual QCoro::Task<void> mergeSettings(SettingsMap updates, std::stop_token token = {}) = 0;
};

class LocalSettingsAccessor final : public LocalSettingsAccessorType
{
public:
    explicit LocalSettingsAccessor(std::shared_ptr<LocalSettingsStorageType> storage);

    QCoro::Task<SettingsMap> loadSettings(std::stop_token token = {}) override;
    QCoro::Task<void> mergeSettings(SettingsMap updates, std::stop_token token = {}) override;

private:
    // The caller holds the turn once this returns.
    QCoro::Task<void> acquirePersistenceTurn();
    // Hands the turn straight to the next waiter, or frees it.
    void releasePersistenceTurn();
    std::optional<SettingsMap> cached() const;

    const std::shared_ptr<LocalSettingsStorageType> m_storage;
    mutable std::mutex m_mutex;
    std::optional<SettingsMap> m_cachedSettings;
    bool m_isPersisting = false;
    std::deque<fdn::OneShot<bool>> m_persistenceWaiters;
};

} // namespace vorela
