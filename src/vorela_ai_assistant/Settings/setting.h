#pragma once
// A typed per-user setting: key, default, current value with streams, and a link to the
// signed-in user's stored settings through a persistence closure.
//
// The state sits behind one mutex instead of an executor: every operation on it is a single
// step that never waits, so a lock gives the same one-at-a-time order without a thread per
// setting. Writes run as tasks outside the lock and are chained per setting.

#include "Settings/json_value.h"

#include "Foundation/errors.h"
#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace vorela {

// Stores one key's new value in the signed-in user's snapshot. May be called from any thread;
// throws fdn::CancellationError when its user activation is no longer current. `token` fires
// when a newer change of the same setting superseded this write; the operation may heed it.
using SettingsPersistOperation = std::function<QCoro::Task<void>(QString key, JSONValue value, std::stop_token token)>;

// How a settings group drives its settings alike, whatever their value type.
class AnySettingStream
{
public:
    virtual ~AnySettingStream() = default;
    virtual const QString& key() const = 0;
    // Loads this setting's value from a user's snapshot (its default when absent or unreadable).
    virtual QCoro::Task<void> sync(SettingsMap snapshot) = 0;
    virtual QCoro::Task<void> attachPersistence(SettingsPersistOperation persist) = 0;
    // Stops writing; a write in flight is cancelled and waited for.
    virtual QCoro::Task<void> detachPersistence() = 0;
};

namespace setting_detail {

const fdn::Logger& logger();
QString describe(std::exception_ptr error);

// Texts compare by canonical equivalence, other values by their own equality.
template<typename T>
bool valuesEqual(const T& a, const T& b)
{
    return a == b;
}
template<>
bool valuesEqual<QString>(const QString& a, const QString& b);

// The value as its own JSON coding writes it. Throws on values without a JSON form.
JSONValue floatToJSONValue(float value);

template<typename T>
JSONValue toJSONValue(const T& value)
{
    if constexpr (std::is_same_v<T, float>)
        return floatToJSONValue(value);
    JSONValue json = JSONValue::fromQJsonValue(fdn::JsonEncoder{}.toValue(value));
    json.toQJsonValue(); // refuses NaN and infinities, which JSON text cannot hold
    return json;
}

template<typename T>
T fromJSONValue(const JSONValue& json)
{
    return fdn::JsonDecoder{}.fromValue<T>(json.toQJsonValue());
}

void logDecodeFailure(const QString& key, std::exception_ptr error);
void logEncodeFailure(const QString& key);

// One write of one setting: waits for the previous write, then hands key and value over.
// Answers true when the closure stored the value.
fdn::TaskHandle<bool> startWrite(fdn::AnyTask previous, SettingsPersistOperation persist, QString key, JSONValue json);

} // namespace setting_detail

template<typename T>
class Setting final : public AnySettingStream, public std::enable_shared_from_this<Setting<T>>
{
    struct Passkey
    {
    };

public:
    using Value = T;

    static std::shared_ptr<Setting> create(QString key, T defaultValue)
    {
        return std::make_shared<Setting>(Passkey{}, std::move(key), std::move(defaultValue));
    }
    Setting(Passkey, QString key, T defaultValue)
        : m_key(std::move(key))
        , m_defaultValue(std::move(defaultValue))
        , m_storage(std::make_shared<Storage>(m_key, m_defaultValue))
    {
    }

    const QString& key() const override { return m_key; }
    const T& defaultValue() const { return m_defaultValue; }

    // Hears every value read from a snapshot, before it is compared with the current one (an equal
    // value keeps the current object). Set before the first sync.
    void setReadObserver(std::function<void(const T&)> observer) { m_readObserver = std::move(observer); }

    QCoro::Task<T> currentValue() const { co_return m_storage->value(); }
    // Synchronous read for code that cannot wait (the value is behind a lock, never a thread).
    T value() const { return m_storage->value(); }

    QCoro::Task<void> set(T value)
    {
        m_storage->set(std::move(value));
        co_return;
    }

    // As set, then waits for the write: true once the value is stored. False when nothing
    // could store it (no persistence attached, no JSON form, a failed or superseded write);
    // the change is then taken back, unless a newer change came in meanwhile.
    QCoro::Task<bool> update(T value)
    {
        const auto started = m_storage->update(value);
        bool written = false;
        if (started.write)
            written = co_await started.write->value();
        if (!written)
            m_storage->takeBack(started, value);
        co_return written;
    }

    // The current value first, then every change, in order; unbounded.
    fdn::AsyncStream<T> stream() const
    {
        auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        const QUuid id = m_storage->subscribe(continuation);
        std::weak_ptr<Storage> weak = m_storage;
        continuation.onTermination([weak, id](fdn::Termination) {
            if (auto storage = weak.lock())
                storage->unsubscribe(id);
        });
        return std::move(stream);
    }

    // Calls `handler` on the main thread with each value, the current one first, until the task
    // is cancelled. Holds the setting weakly.
    fdn::TaskHandle<void> observe(std::function<void(const T&)> handler) const
    {
        std::weak_ptr<const Setting> weak = this->shared_from_this();
        return fdn::spawn(fdn::mainExecutor(),
                          [weak, handler = std::move(handler)](std::stop_token token) -> QCoro::Task<void> {
                              fdn::AsyncStream<T> values;
                              {
                                  auto self = weak.lock();
                                  if (!self)
                                      co_return;
                                  values = self->stream();
                              }
                              while (auto value = co_await values.next(token))
                                  handler(*value);
                          });
    }

    // Hands every value to `handler` until `token` fires.
    QCoro::Task<void> forEachValue(std::function<QCoro::Task<void>(T)> handler, std::stop_token token) const
    {
        auto [values, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        const QUuid id = m_storage->subscribe(continuation);
        std::exception_ptr failure;
        try {
            while (auto value = co_await values.next(token))
                co_await handler(std::move(*value));
        } catch (...) {
            failure = std::current_exception();
        }
        m_storage->unsubscribe(id);
        if (failure)
            std::rethrow_exception(failure);
    }

    QCoro::Task<void> sync(SettingsMap snapshot) override
    {
        const auto it = snapshot.find(m_key);
        if (it == snapshot.end()) {
            m_storage->load(m_defaultValue, false);
            co_return;
        }
        try {
            T loaded = setting_detail::fromJSONValue<T>(it->second);
            if (m_readObserver)
                m_readObserver(loaded);
            m_storage->load(std::move(loaded), true);
        } catch (...) {
            setting_detail::logDecodeFailure(m_key, std::current_exception());
            m_storage->load(m_defaultValue, false);
        }
    }

    QCoro::Task<void> attachPersistence(SettingsPersistOperation persist) override
    {
        m_storage->attachPersistence(std::move(persist));
        co_return;
    }

    QCoro::Task<void> detachPersistence() override
    {
        const fdn::AnyTask inFlight = m_storage->detachPersistence();
        if (inFlight.isValid())
            co_await inFlight.finished();
    }

    // Not needed by the application; tests read them.
    bool isStored() const
    {
        return m_storage->with([](const State& s) { return s.isStored; });
    }
    std::uint64_t valueRevision() const
    {
        return m_storage->with([](const State& s) { return s.valueRevision; });
    }
    bool hasPendingChange() const
    {
        return m_storage->with([](const State& s) { return s.hasPendingChange; });
    }

private:
    struct State
    {
        T value;
        bool isStored = false;
        std::map<QUuid, fdn::StreamContinuation<T>> subscribers;
        bool hasPendingChange = false;
        std::uint64_t valueRevision = 0;
        SettingsPersistOperation persist;
        fdn::AnyTask persistTask;
    };

    struct UpdateStart
    {
        std::optional<fdn::TaskHandle<bool>> write;
        bool changed = false;
        T previous;
        bool previousIsStored = false;
        std::uint64_t revision = 0;
    };

    class Storage
    {
    public:
        Storage(const QString& key, const T& initial) : m_settingKey(key) { m_state.value = initial; }

        template<typename F>
        auto with(F f) const
        {
            std::lock_guard lock(m_mutex);
            return f(m_state);
        }

        T value() const
        {
            std::lock_guard lock(m_mutex);
            return m_state.value;
        }

        void set(T value)
        {
            std::lock_guard lock(m_mutex);
            if (setting_detail::valuesEqual(value, m_state.value))
                return;
            m_state.value = std::move(value);
            m_state.isStored = true;
            ++m_state.valueRevision;
            yieldLocked();
            if (m_state.persist)
                persistCurrentValueLocked();
            else
                m_state.hasPendingChange = true;
        }

        UpdateStart update(T value)
        {
            std::lock_guard lock(m_mutex);
            UpdateStart started{std::nullopt, false, m_state.value, m_state.isStored, 0};
            if (!setting_detail::valuesEqual(value, m_state.value)) {
                m_state.value = std::move(value);
                m_state.isStored = true;
                ++m_state.valueRevision;
                yieldLocked();
                started.changed = true;
            }
            started.revision = m_state.valueRevision;
            if (m_state.persist) {
                m_state.hasPendingChange = false;
                started.write = persistCurrentValueLocked();
            }
            return started;
        }

        // Only while the value is still the one `started` put there.
        void takeBack(const UpdateStart& started, const T& attempted)
        {
            std::lock_guard lock(m_mutex);
            if (!started.changed || m_state.valueRevision != started.revision
                || !setting_detail::valuesEqual(m_state.value, attempted))
                return;
            m_state.value = started.previous;
            m_state.isStored = started.previousIsStored;
            ++m_state.valueRevision;
            yieldLocked();
        }

        void load(T value, bool isStored)
        {
            std::lock_guard lock(m_mutex);
            m_state.hasPendingChange = false;
            m_state.isStored = isStored;
            if (setting_detail::valuesEqual(value, m_state.value))
                return;
            m_state.value = std::move(value);
            ++m_state.valueRevision;
            yieldLocked();
        }

        // Registration and the first value are one step: no change can fall between them.
        QUuid subscribe(const fdn::StreamContinuation<T>& continuation)
        {
            std::lock_guard lock(m_mutex);
            const QUuid id = QUuid::createUuid();
            m_state.subscribers.emplace(id, continuation);
            continuation.yield(m_state.value);
            return id;
        }

        void unsubscribe(const QUuid& id)
        {
            std::optional<fdn::StreamContinuation<T>> removed; // released after the lock
            std::lock_guard lock(m_mutex);
            if (auto node = m_state.subscribers.extract(id))
                removed.emplace(std::move(node.mapped()));
        }

        void attachPersistence(SettingsPersistOperation persist)
        {
            std::lock_guard lock(m_mutex);
            m_state.persist = std::move(persist);
            if (m_state.hasPendingChange) {
                persistCurrentValueLocked();
                m_state.hasPendingChange = false;
            }
        }

        // Returns the write that was in flight, already cancelled.
        fdn::AnyTask detachPersistence()
        {
            std::lock_guard lock(m_mutex);
            fdn::AnyTask task = std::exchange(m_state.persistTask, fdn::AnyTask());
            task.cancel();
            m_state.persist = nullptr;
            m_state.hasPendingChange = false;
            return task;
        }

    private:
        void yieldLocked()
        {
            for (const auto& [id, continuation] : m_state.subscribers)
                continuation.yield(m_state.value);
        }

        std::optional<fdn::TaskHandle<bool>> persistCurrentValueLocked()
        {
            fdn::AnyTask previous = m_state.persistTask;
            previous.cancel();
            if (!m_state.persist)
                return std::nullopt;
            JSONValue json;
            try {
                json = setting_detail::toJSONValue(m_state.value);
            } catch (...) {
                setting_detail::logEncodeFailure(m_settingKey);
                return std::nullopt;
            }
            fdn::TaskHandle<bool> write = setting_detail::startWrite(std::move(previous), m_state.persist, m_settingKey,
                                                                     std::move(json));
            m_state.persistTask = write;
            return write;
        }

        const QString m_settingKey;
        mutable std::mutex m_mutex;
        State m_state;
    };

    const QString m_key;
    const T m_defaultValue;
    const std::shared_ptr<Storage> m_storage;
    std::function<void(const T&)> m_readObserver;
};

template<typename T>
using SettingPtr = std::shared_ptr<Setting<T>>;

} // namespace vorela
