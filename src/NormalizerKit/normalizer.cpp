#include "NormalizerKit/normalizer.h"

#include "NormalizerKit/passes.h"
#include "NormalizerKit/replacements.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace NormalizerKit {
namespace {

// JSON string body; false when the text holds an unpaired surrogate, which UTF-8 cannot carry.
bool appendJsonString(QString& out, QStringView text)
{
    out.append(u'"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            out.append(text[i]);
            out.append(text[++i]);
            continue;
        }
        if (QChar::isLowSurrogate(c))
            return false;
        switch (c) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        case u'\b':
            out.append(u"\\b");
            break;
        case u'\f':
            out.append(u"\\f");
            break;
        case 0xfeff:
            // Qt's reader drops this character raw at the start of a string: escaped, it stays.
            out.append(u"\\ufeff");
            break;
        default:
            if (c < 0x20)
                out.append(QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0')));
            else
                out.append(QChar(c));
        }
    }
    out.append(u'"');
    return true;
}

std::optional<std::int64_t> integerMember(const QJsonObject& object, const QString& key)
{
    const QVariant value = object.value(key).toVariant();
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double number = value.toDouble();
        const auto integer = static_cast<std::int64_t>(number);
        if (number >= -9.2e18 && number <= 9.2e18 && static_cast<double>(integer) == number)
            return integer;
    }
    return std::nullopt;
}

} // namespace

NormalizerResult Normalizer::normalize(const QString& text, Language) const
{
    return applyReplacements(text, collectReplacements(text));
}

QString NormalizerResult::toJSONString(bool prettyPrinted) const
{
    // Members keep their declared order, which QJsonObject would sort away.
    const QString newline = prettyPrinted ? QStringLiteral("\n") : QString();
    const QString colon = prettyPrinted ? QStringLiteral(" : ") : QStringLiteral(":");
    const auto indent = [prettyPrinted](int level) { return prettyPrinted ? QString(level * 2, u' ') : QString(); };

    QString out = u'{' + newline + indent(1) + u"\"normalizedText\"" + colon;
    if (!appendJsonString(out, normalizedText))
        return QStringLiteral("{}");
    out += u',' + newline + indent(1) + u"\"alignments\"" + colon + u'[';
    for (qsizetype i = 0; i < alignments.size(); ++i) {
        const Alignment& a = alignments[i];
        const std::pair<const char16_t*, std::int64_t> members[] = {
            {u"wordStartIndex", a.wordStartIndex},
            {u"wordEndIndex", a.wordEndIndex},
            {u"normalizedStartIndex", a.normalizedStartIndex},
            {u"normalizedEndIndex", a.normalizedEndIndex},
        };
        out += (i > 0 ? QStringLiteral(",") : QString()) + newline + indent(2) + u'{';
        for (std::size_t m = 0; m < std::size(members); ++m) {
            out += (m > 0 ? QStringLiteral(",") : QString()) + newline + indent(3) + u'"'
                + QStringView(members[m].first) + u'"' + colon + QString::number(members[m].second);
        }
        out += newline + indent(2) + u'}';
    }
    if (!alignments.isEmpty())
        out += newline + indent(1);
    out += u']' + newline + u'}';
    return out;
}

std::optional<NormalizerResult> NormalizerResult::fromJSONString(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue text = root.value(QStringLiteral("normalizedText"));
    const QJsonValue list = root.value(QStringLiteral("alignments"));
    if (!text.isString() || !list.isArray())
        return std::nullopt;

    NormalizerResult result{text.toString(), {}};
    for (const QJsonValue& entry : list.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        const auto wordStart = integerMember(object, QStringLiteral("wordStartIndex"));
        const auto wordEnd = integerMember(object, QStringLiteral("wordEndIndex"));
        const auto normalizedStart = integerMember(object, QStringLiteral("normalizedStartIndex"));
        const auto normalizedEnd = integerMember(object, QStringLiteral("normalizedEndIndex"));
        if (!wordStart || !wordEnd || !normalizedStart || !normalizedEnd)
            return std::nullopt;
        result.alignments.append(Alignment{*wordStart, *wordEnd, *normalizedStart, *normalizedEnd});
    }
    return result;
}

} // namespace NormalizerKit
