#include "LoggingSupport/log_metadata_helpers.h"

namespace LoggingSupport::LogMetadataHelpers {
namespace {

void mergeInto(fdn::LogMetadata& target, const fdn::LogMetadata& source)
{
    for (const auto& [key, value] : source)
        target.insert_or_assign(key, value);
}

void appendQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

} // namespace

fdn::LogMetadata merged(const fdn::LogMetadata& handlerMetadata, const fdn::LogMetadata* explicitMetadata,
                        const fdn::LogMetadataProvider& provider)
{
    fdn::LogMetadata result = handlerMetadata;
    if (provider)
        mergeInto(result, provider());
    if (explicitMetadata)
        mergeInto(result, *explicitMetadata);
    return result;
}

QString flattenedValue(const fdn::LogMetadataValue& value)
{
    if (const QString* text = value.string())
        return *text;
    QString out(QLatin1Char('['));
    if (const auto* list = value.list()) {
        bool first = true;
        for (const auto& item : *list) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendQuoted(out, flattenedValue(item));
        }
    } else {
        const auto& dictionary = *value.dictionary();
        if (dictionary.empty())
            out += QLatin1Char(':');
        bool first = true;
        for (const auto& [key, item] : dictionary) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            appendQuoted(out, key);
            out += QLatin1String(": ");
            appendQuoted(out, flattenedValue(item));
        }
    }
    out += QLatin1Char(']');
    return out;
}

std::map<QString, QString> flattened(const fdn::LogMetadata& metadata)
{
    std::map<QString, QString> result;
    for (const auto& [key, value] : metadata)
        result.emplace_hint(result.end(), key, flattenedValue(value));
    return result;
}

} // namespace LoggingSupport::LogMetadataHelpers
