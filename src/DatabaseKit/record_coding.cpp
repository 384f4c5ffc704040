#include "DatabaseKit/record_coding.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/type_name.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace DatabaseKit {

namespace {

// A JSON number that is exactly 0 or 1 counts as a boolean, as the JSON layer of the stored
// files has always treated it.
std::optional<bool> booleanValue(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == 0.0)
            return false;
        if (number == 1.0)
            return true;
    }
    return std::nullopt;
}

// Whole numbers keep all 64 bits; a fraction is dropped; out-of-range values saturate.
qint64 truncatedInteger(const QJsonValue& value)
{
    const double number = value.toDouble();
    qint64 truncated = 0;
    if (number >= 9.2233720368547758e18)
        truncated = std::numeric_limits<qint64>::max();
    else if (number <= -9.2233720368547758e18)
        truncated = std::numeric_limits<qint64>::min();
    else if (!std::isnan(number))
        truncated = qint64(std::trunc(number));
    return value.toInteger(truncated);
}

} // namespace

SQLArgument columnValue(const QJsonValue& value, ColumnType type)
{
    if (value.isNull() || value.isUndefined())
        return SQLArgument::null();
    if (const auto flag = booleanValue(value)) {
        if (type == ColumnType::text)
            return SQLArgument(*flag ? QStringLiteral("true") : QStringLiteral("false"));
        return SQLArgument(*flag ? 1 : 0);
    }
    if (value.isDouble()) {
        switch (type) {
        case ColumnType::integer:
            return SQLArgument(truncatedInteger(value));
        case ColumnType::real:
            return SQLArgument(value.toDouble());
        default:
            return SQLArgument::null();
        }
    }
    if (value.isString()) {
        switch (type) {
        case ColumnType::text:
            return SQLArgument(value.toString());
        case ColumnType::blob: {
            const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? SQLArgument::blob(*decoded) : SQLArgument::null();
        }
        default:
            return SQLArgument::null();
        }
    }
    return SQLArgument::null();
}

SQLArgument columnValue(const QString& text, ColumnType type)
{
    if (type == ColumnType::text)
        return SQLArgument(text);
    return columnValue(QJsonValue(text), type);
}

SQLArgument columnValue(const QUuid& id, ColumnType type)
{
    // Hexadecimal digits and dashes: upper-casing the Latin-1 bytes is the JSON form's toUpper().
    const QString text = QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
    if (type == ColumnType::text)
        return SQLArgument(text);
    return columnValue(QJsonValue(text), type);
}

fdn::JsonEncoder recordEncoder()
{
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::secondsSince1970;
    encoder.keyStrategy = fdn::JsonKeyStrategy::snakeCase;
    return encoder;
}

fdn::JsonDecoder recordDecoder()
{
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::secondsSince1970;
    decoder.keyStrategy = fdn::JsonKeyStrategy::snakeCase;
    return decoder;
}

QString typeName(const std::type_info& type)
{
    const QString name = fdn::typeName(type);
    const qsizetype template_ = name.indexOf(QLatin1Char('<'));
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"), template_ < 0 ? -1 : template_);
    return scope < 0 ? name : name.mid(scope + 2);
}

RecordRow rowFromJson(const QJsonValue& encoded, const QList<TableColumn>& schemaColumns, const QString& typeName)
{
    if (!encoded.isObject()) {
        throw DatabaseKitError::encodingFailed(
            typeName, makeError(QStringLiteral("Failed to serialize record to JSON dictionary")));
    }
    const QJsonObject object = encoded.toObject();
    RecordRow row;
    row.columns.reserve(schemaColumns.size());
    row.values.reserve(schemaColumns.size());
    for (const TableColumn& column : schemaColumns) {
        row.columns.append(column.name);
        row.values.append(columnValue(object.value(column.name), column.type));
    }
    return row;
}

QJsonObject jsonFromRow(const SQLRow& row)
{
    QJsonObject object;
    for (const auto& [name, value] : row.columns()) {
        if (const qint64* integer = value.integer())
            object.insert(name, *integer);
        else if (const double* real = value.real())
            object.insert(name, *real);
        else if (const QString* text = value.text())
            object.insert(name, *text);
        else if (const QByteArray* blob = value.blob())
            object.insert(name, QString::fromLatin1(blob->toBase64()));
        else
            object.remove(name);
    }
    return object;
}

} // namespace DatabaseKit
