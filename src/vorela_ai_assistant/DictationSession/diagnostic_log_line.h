#pragma once
// The one line form the session and recorder logs share:
// "[2026-12-16T13:51:07.004Z] [device] message | a=1 b=2" and a line feed; the metadata items
// come in key order and nothing is escaped.

#include <QString>

namespace vorela {

// `metadata`: key/value pairs in key order (a std::map, or a QMap's asKeyValueRange()).
template<typename Category, typename Pairs>
QString diagnosticLogLine(const QString& timestamp, const Category& category, const QString& message,
                          const Pairs& metadata)
{
    QString line;
    line.reserve(40 + message.size());
    line += QLatin1Char('[');
    line += timestamp;
    line += QLatin1String("] [");
    line += category;
    line += QLatin1String("] ");
    line += message;
    bool first = true;
    for (const auto& [key, value] : metadata) {
        line += first ? QLatin1String(" | ") : QLatin1String(" ");
        first = false;
        line += key;
        line += QLatin1Char('=');
        line += value;
    }
    line += QLatin1Char('\n');
    return line;
}

} // namespace vorela
