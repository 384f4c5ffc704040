#include "Settings/local_settings_accessor.h"

#include "Foundation/errors.h"

namespace vorela {

namespace {

// Releases the persistence turn on every way out of a scope.
class TurnHolder
{
public:
    explicit TurnHolder(std::function<void()> release) : m_release(std::move(release)) {}
    ~TurnHolder() { m_release(); }
    TurnHolder(const TurnHolder&) = delete;
    TurnHolder& operator=(const TurnHolder&) = delete;

private:
    std::function<void()> m_release;
};

} // namespace

LocalSettingsAccessor::LocalSettingsAccessor(std::shared_ptr<LocalSettingsStorageType> storage)
    : m_storage(std::move(storage))
{
}

std::optional<SettingsMap> LocalSettingsAccessor::cached() const
{
    std::lock_guard lock(m_mutex);
    return m_cachedSettings;
}

QCoro::Task<void> LocalSettingsAccessor::acquirePersistenceTurn()
{
    fdn::OneShot<bool> turn;
    {
        std::lock_guard lock(m_mutex);
        if (!m_isPersisting) {
            m_isPersisting = true;
            co_return;
        }
        m_persistenceWaiters.push_back(turn);
    }
    co_await turn.wait();
}

void LocalSettingsAccessor::releasePersistenceTurn()
{
    fdn::OneShot<bool> next;
    {
        std::lock_guard lock(m_mutex);
        if (m_persistenceWaiters.empty()) {
            m_isPersisting = false;
            return;
        }
        next = m_persistenceWaiters.front();
        m_persistenceWaiters.pop_front();
    }
    next.resolve(true);
}

QCoro::Task<SettingsMap> LocalSettingsAccessor::loadSettings(std::stop_token token)
{
    if (auto map = cached())
        co_return *map;
    co_await acquirePersistenceTurn();
    TurnHolder turn([this] { releasePersistenceTurn(); });
    if (token.stop_requested())
        throw fdn::CancellationError();
    if (auto map = cached()) // filled while this caller waited
        co_return *map;
    std::optional<SettingsMap> loaded = co_await m_storage->loadSnapshot();
    SettingsMap map = loaded ? std::move(*loaded) : SettingsMap{};
    {
        std::lock_guard lock(m_mutex);
        m_cachedSettings = map;
    }
    co_return map;
}

QCoro::Task<void> LocalSettingsAccessor::mergeSettings(SettingsMap updates, std::stop_token token)
{
    co_await acquirePersistenceTurn();
    TurnHolder turn([this] { releasePersistenceTurn(); });
    if (token.stop_requested())
        throw fdn::CancellationError();
    SettingsMap merged;
    if (auto map = cached()) {
        merged = std::move(*map);
    } else {
        std::optional<SettingsMap> loaded = co_await m_storage->loadSnapshot();
        if (loaded)
            merged = std::move(*loaded);
    }
    for (auto& [key, value] : updates)
        merged.insert_or_assign(key, std::move(value));
    co_await m_storage->saveSnapshot(merged);
    std::lock_guard lock(m_mutex);
    m_cachedSettings = std::move(merged);
}

} // namespace vorela
