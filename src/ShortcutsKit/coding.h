#pragma once

// Reading one keyed object of a stored form: keys missing, null or of the wrong kind give the
// decoder's standard errors with the key on their coding path.

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>

namespace ShortcutsKit {

class KeyedReader
{
public:
    // Throws a type mismatch unless the value is an object.
    explicit KeyedReader(const QJsonValue& value);

    // Present and not null: optional keys holding null read as absent.
    bool contains(const QString& key) const;

    // Decodes the value under a required key.
    template<typename T>
    T require(const QString& key) const
    {
        return nested(key, requireValue(key), [](const QJsonValue& v) { return fdn::JsonDecoder().fromValue<T>(v); });
    }
    // Decodes the value under an optional key.
    template<typename T>
    std::optional<T> optional(const QString& key) const
    {
        if (!contains(key))
            return std::nullopt;
        return require<T>(key);
    }
    QJsonValue requireValue(const QString& key) const;

    [[noreturn]] void throwCorrupted(const QString& key, const QString& description) const;

    // Runs `decode` on `value`, adding `key` to the path of its errors.
    template<typename F>
    static auto nested(const QString& key, const QJsonValue& value, F&& decode)
    {
        try {
            return std::forward<F>(decode)(value);
        } catch (const fdn::DecodingError& error) {
            throw error.prependingPath(key);
        }
    }

private:
    QJsonObject object_;
};

} // namespace ShortcutsKit
