#include "DictationFlow/dictionary_csv_parser.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace DictationFlow::DictionaryCSVParser {

namespace {

// Below U+0300 no unit joins its neighbour into one user-perceived character (combining marks,
// joiners, prepended signs and surrogates all lie above), so the boundary finder is made and
// asked only around units next to such text.
constexpr char16_t firstJoiningUnit = 0x300;

class Characters
{
public:
    explicit Characters(const QString& text) : m_text(text) {}

    // True when the unit at `i` is a user-perceived character by itself.
    bool isWhole(qsizetype i)
    {
        const bool quietBefore = i == 0 || m_text.at(i - 1).unicode() < firstJoiningUnit;
        const bool quietAfter = i + 1 >= m_text.size() || m_text.at(i + 1).unicode() < firstJoiningUnit;
        if (quietBefore && quietAfter)
            return true;
        if (!m_finder)
            m_finder.emplace(QTextBoundaryFinder::Grapheme, m_text);
        m_finder->setPosition(i);
        if (!m_finder->isAtBoundary())
            return false;
        m_finder->setPosition(i + 1);
        return m_finder->isAtBoundary();
    }

private:
    const QString& m_text;
    std::optional<QTextBoundaryFinder> m_finder;
};

using Record = QList<QString>;

QString withoutByteOrderMark(const QString& text)
{
    if (!text.isEmpty() && text.front() == QChar(0xFEFF))
        return text.mid(1);
    return text;
}

QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QList<Record> splitRecords(const QString& text)
{
    Characters characters(text);
    QList<Record> records;
    Record record;
    QString field;
    bool inQuotes = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        const bool special = (u == u'"' || u == u',' || u == u'\n') && characters.isWhole(i);
        if (!special) {
            field.append(c);
            continue;
        }
        if (inQuotes) {
            if (u != u'"') {
                field.append(c);
            } else if (i + 1 < size && text.at(i + 1) == QLatin1Char('"') && characters.isWhole(i + 1)) {
                field.append(c);
                ++i;
            } else {
                inQuotes = false;
            }
            continue;
        }
        if (u == u'"') {
            inQuotes = true;
        } else if (u == u',') {
            record.append(std::move(field));
            field = QString();
        } else {
            record.append(std::move(field));
            field = QString();
            records.append(std::move(record));
            record = Record();
        }
    }
    if (!field.isEmpty() || !record.isEmpty()) {
        record.append(std::move(field));
        records.append(std::move(record));
    }
    return records;
}

QList<Record> joinContinuationLines(QList<Record> records)
{
    QList<Record> joined;
    joined.reserve(records.size());
    std::optional<Record> held;
    for (Record& record : records) {
        if (record.size() == 1) {
            if (held)
                joined.append(std::move(*held));
            held = std::move(record);
            continue;
        }
        if (held) {
            record.first() = held->first() + QLatin1Char('\n') + record.first();
            held.reset();
        }
        joined.append(std::move(record));
    }
    if (held)
        joined.append(std::move(*held));
    return joined;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Blanks and tabs off both ends; one that carries a combining mark stays.
QString trimmed(const QString& field)
{
    Characters characters(field);
    qsizetype begin = 0;
    qsizetype end = field.size();
    while (begin < end && isBlank(field.at(begin)) && characters.isWhole(begin))
        ++begin;
    while (end > begin && isBlank(field.at(end - 1)) && characters.isWhole(end - 1))
        --end;
    if (begin == 0 && end == field.size())
        return field;
    return field.sliced(begin, end - begin);
}

} // namespace

QList<Row> parse(const QString& text)
{
    const QList<Record> records = joinContinuationLines(splitRecords(withLineFeeds(withoutByteOrderMark(text))));
    QList<Row> rows;
    rows.reserve(records.size());
    for (const Record& record : records) {
        QString word = trimmed(record.first());
        if (word.isEmpty())
            continue;
        std::optional<QString> replacement;
        if (record.size() >= 2) {
            QString second = trimmed(record.at(1));
            if (!second.isEmpty())
                replacement = std::move(second);
        }
        rows.append(Row{std::move(word), std::move(replacement)});
    }
    return rows;
}

} // namespace DictationFlow::DictionaryCSVParser
