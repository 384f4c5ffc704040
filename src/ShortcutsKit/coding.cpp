#include "ShortcutsKit/coding.h"

namespace ShortcutsKit {

KeyedReader::KeyedReader(const QJsonValue& value) : object_(fdn::JsonDecoder().fromValue<QJsonObject>(value)) {}

bool KeyedReader::contains(const QString& key) const
{
    const auto it = object_.constFind(key);
    return it != object_.constEnd() && !it->isNull();
}

QJsonValue KeyedReader::requireValue(const QString& key) const
{
    const auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        throw fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"%1\".").arg(key), {key});
    }
    if (it->isNull()) {
        throw fdn::DecodingError(fdn::DecodingError::Kind::valueNotFound,
                                 QStringLiteral("Expected a value but found null"), {key});
    }
    return *it;
}

void KeyedReader::throwCorrupted(const QString& key, const QString& description) const
{
    throw fdn::DecodingError(fdn::DecodingError::Kind::dataCorrupted, description, {key});
}

} // namespace ShortcutsKit
