#pragma once
// Typed, tolerant access to one entry of a user-defaults store.

#include "Foundation/json.h"
#include "Foundation/user_defaults.h"

#include <QString>

#include <optional>
#include <type_traits>

namespace vorela {

template<typename V>
class UserDefaultsReference
{
public:
    UserDefaultsReference(const QString& name, const QString& prefix, V defaultValue)
        : m_key(prefix + name)
        , m_defaultValue(std::move(defaultValue))
    {
    }

    const QString& key() const { return m_key; }
    const V& defaultValue() const { return m_defaultValue; }

    // The entry read as V; entries of another kind go through the store's own readings for
    // Booleans, integers and texts, and give the default for anything else.
    V value(const fdn::UserDefaults& store) const
    {
        const auto object = store.object(m_key);
        if (!object)
            return m_defaultValue;
        if constexpr (std::is_same_v<V, bool>) {
            return store.boolValue(m_key);
        } else if constexpr (std::is_integral_v<V>) {
            return static_cast<V>(store.integer(m_key));
        } else if constexpr (std::is_same_v<V, QString>) {
            return store.string(m_key).value_or(m_defaultValue);
        } else {
            try {
                return fdn::JsonDecoder{}.fromValue<V>(*object);
            } catch (const fdn::DecodingError&) {
                return m_defaultValue;
            }
        }
    }

    void setValue(const V& value, fdn::UserDefaults& store) const
    {
        store.set(m_key, fdn::JsonEncoder{}.toValue(value));
    }

    // Reads the value, lets `change` alter it and writes it back.
    template<typename F>
    void modify(F change, fdn::UserDefaults& store) const
    {
        V current = value(store);
        change(current);
        setValue(current, store);
    }

    // Absent when there is no entry; otherwise the entry, or the store's own reading of it.
    static std::optional<bool> optionalBool(const fdn::UserDefaults& store, const QString& key)
    {
        if (!store.object(key))
            return std::nullopt;
        return store.boolValue(key);
    }
    static std::optional<qint64> optionalInt(const fdn::UserDefaults& store, const QString& key)
    {
        if (!store.object(key))
            return std::nullopt;
        return store.integer(key);
    }

private:
    QString m_key;
    V m_defaultValue;
};

} // namespace vorela
