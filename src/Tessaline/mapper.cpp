#include "Tessaline/mapper.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace Tessaline {

namespace {

QJsonValue required(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw MapperDecodingError(std::string("key not found: ") + key);
    return *it;
}

QJsonObject requiredObject(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isObject())
        throw MapperDecodingError(std::string("expected an object at ") + key);
    return value.toObject();
}

QHash<QString, qint32> int32Map(const QJsonObject& object, const char* key)
{
    QHash<QString, qint32> map;
    const QJsonObject values = requiredObject(object, key);
    for (auto it = values.begin(); it != values.end(); ++it) {
        const double number = it.value().toDouble(std::nan(""));
        if (!it.value().isDouble() || number != std::trunc(number) || number < std::numeric_limits<qint32>::min()
            || number > std::numeric_limits<qint32>::max())
            throw MapperDecodingError(std::string("expected a 32-bit integer at ") + key + "."
                                      + it.key().toStdString());
        map.insert(it.key(), static_cast<qint32>(number));
    }
    return map;
}

} // namespace

Mapper Mapper::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MapperDecodingError("the data is not a JSON object");
    const QJsonObject root = document.object();

    Mapper mapper;
    mapper.symbolToID = int32Map(root, "symbol_to_id");
    const QJsonObject ids = requiredObject(root, "id_to_symbol");
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (!it.value().isString())
            throw MapperDecodingError("expected a string at id_to_symbol." + it.key().toStdString());
        mapper.idToSymbol.insert(it.key(), it.value().toString());
    }
    mapper.speakersMap = int32Map(root, "speakers_map");
    const QJsonValue name = required(root, "processor_name");
    if (!name.isString())
        throw MapperDecodingError("expected a string at processor_name");
    mapper.processorName = name.toString();
    return mapper;
}

QByteArray Mapper::encode() const
{
    QJsonObject symbols;
    for (auto it = symbolToID.begin(); it != symbolToID.end(); ++it)
        symbols.insert(it.key(), it.value());
    QJsonObject ids;
    for (auto it = idToSymbol.begin(); it != idToSymbol.end(); ++it)
        ids.insert(it.key(), it.value());
    QJsonObject speakers;
    for (auto it = speakersMap.begin(); it != speakersMap.end(); ++it)
        speakers.insert(it.key(), it.value());
    QJsonObject root{{QStringLiteral("symbol_to_id"), symbols},
                     {QStringLiteral("id_to_symbol"), ids},
                     {QStringLiteral("speakers_map"), speakers},
                     {QStringLiteral("processor_name"), processorName}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace Tessaline
