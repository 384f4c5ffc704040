#include "Settings/json_value.h"

#include <QHashFunctions>

#include <cmath>

namespace vorela {

QJsonValue JSONValue::toQJsonValue() const
{
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return QJsonValue(QJsonValue::Null);
            } else if constexpr (std::is_same_v<V, double>) {
                if (!std::isfinite(v))
                    throw fdn::EncodingError(QStringLiteral("Unable to encode ") + QString::number(v)
                                             + QStringLiteral(" directly in JSON."));
                return v;
            } else if constexpr (std::is_same_v<V, Array>) {
                QJsonArray array;
                for (const JSONValue& item : v)
                    array.append(item.toQJsonValue());
                return array;
            } else if constexpr (std::is_same_v<V, Object>) {
                QJsonObject object;
                for (const auto& [key, item] : v)
                    object.insert(key, item.toQJsonValue());
                return object;
            } else {
                return QJsonValue(v);
            }
        },
        m_value);
}

JSONValue JSONValue::fromQJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return nullptr;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object: {
        Object object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.emplace(it.key(), fromQJsonValue(it.value()));
        return object;
    }
    case QJsonValue::Array: {
        Array array;
        const QJsonArray source = value.toArray();
        array.reserve(source.size());
        for (const QJsonValue& item : source)
            array.push_back(fromQJsonValue(item));
        return array;
    }
    case QJsonValue::Undefined:
        break;
    }
    throw fdn::DecodingError(fdn::DecodingError::Kind::typeMismatch, QStringLiteral("Unsupported JSON value type"));
}

std::size_t JSONValue::hashValue() const
{
    std::size_t seed = qHash(static_cast<int>(m_value.index()));
    std::visit(
        [&seed](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
        } else if constexpr (std::is_same_v<V, double>) {
            seed = qHashMulti(seed, v == 0.0 ? 0.0 : v); // +0 and -0 alike
        } else if constexpr (std::is_same_v<V, Array>) {
            for (const JSONValue& item : v)
                seed = qHashMulti(seed, item.hashValue());
        } else if constexpr (std::is_same_v<V, Object>) {
            // Member order must not matter: combine member hashes commutatively.
            std::size_t members = 0;
            for (const auto& [key, item] : v)
                members += qHashMulti(0, key, item.hashValue());
            seed = qHashMulti(seed, members);
        } else {
            seed = qHashMulti(seed, v);
        }
        },
        m_value);
    return seed;
}

} // namespace vorela
