#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/log_metadata_helpers.h"

#include "Foundation/json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include <gtest/gtest.h>

using namespace LoggingSupport;

namespace {

JSONLogRecord makeRecord(fdn::LogLevel level, QString message, JSONLogRecord::Metadata metadata,
                         std::optional<std::uint64_t> tid)
{
    return JSONLogRecord(1700000000.25, level, QStringLiteral("com.vorela.ai-assistant.Test"), std::move(message),
                         std::move(metadata), 4242, tid, 1);
}

TEST(JSONLogRecord, CompactSortedLineWithAllKeys)
{
    const auto line = makeRecord(
                          fdn::LogLevel::trace, QStringLiteral("hi"),
                          {{QStringLiteral("z"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}}, 7)
                          .jsonLineData();
    EXPECT_EQ(line,
              QByteArray(R"({"lbl":"com.vorela.ai-assistant.Test","lvl":"trace","md":{"a":"2","z":"1"},)"
                         R"("msg":"hi","pid":4242,"t":1700000000.25,"tid":7,"v":1})"
                         "\n"));
}

TEST(JSONLogRecord, EmptyMetadataAndMissingThreadAreLeftOut)
{
    const auto line = makeRecord(fdn::LogLevel::critical, QStringLiteral("x"), {}, std::nullopt).jsonLineData();
    EXPECT_EQ(
        line,
        QByteArray(
            R"({"lbl":"com.vorela.ai-assistant.Test","lvl":"critical","msg":"x","pid":4242,"t":1700000000.25,"v":1})"
            "\n"));
}

TEST(JSONLogRecord, MessageWithBreaksAndQuotesStaysOnOneLineAndReadsBack)
{
    const QString message = QStringLiteral("line one\nsaid \"hi\" / done \u00e9");
    const auto line = makeRecord(fdn::LogLevel::info, message, {}, 1).jsonLineData();
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_TRUE(line.endsWith('\n'));
    const auto object = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(object.value(QStringLiteral("msg")).toString(), message);
    EXPECT_EQ(object.value(QStringLiteral("t")).toDouble(), 1700000000.25);
}

// The line as the general JSON writer produces it from an object holding the same fields: the
// direct encoder must match it byte for byte.
QByteArray lineThroughGeneralWriter(const JSONLogRecord& record)
{
    QJsonObject object;
    object.insert(QLatin1String("t"), record.timestamp());
    object.insert(QLatin1String("lvl"), fdn::logLevelName(record.level()));
    object.insert(QLatin1String("lbl"), record.label());
    object.insert(QLatin1String("msg"), record.message());
    object.insert(QLatin1String("pid"), static_cast<qint64>(record.pid()));
    object.insert(QLatin1String("v"), record.schemaVersion());
    if (!record.metadata().empty()) {
        QJsonObject md;
        for (const auto& [key, value] : record.metadata())
            md.insert(key, value);
        object.insert(QLatin1String("md"), md);
    }
    if (record.tid())
        object.insert(QLatin1String("tid"), static_cast<qint64>(*record.tid()));
    return fdn::JsonWriter().write(object) + '\n';
}

struct EncodingCase
{
    const char* name;
    JSONLogRecord record;
};

std::vector<EncodingCase> encodingCases()
{
    const auto text = [](std::initializer_list<char16_t> units) {
        return QString(reinterpret_cast<const QChar*>(units.begin()), static_cast<qsizetype>(units.size()));
    };
    const fdn::LogMetadata nested{
        {QStringLiteral("request"),
         fdn::LogMetadata{
             {QStringLiteral("path"), QStringLiteral("/v1/\"quoted\"")},
             {QStringLiteral("tags"), fdn::LogMetadataValue::List{QStringLiteral("a\nb"), QStringLiteral("\u00e9")}}}},
        {QStringLiteral("empty"), fdn::LogMetadata{}},
    };
    const QString label = QStringLiteral("com.vorela.ai-assistant.Test");
    return {
        {"plain",
         JSONLogRecord(1718000000.123456, fdn::LogLevel::debug, label, QStringLiteral("Chunk synthesised in 12 ms"),
                       {{QStringLiteral("source.file"), QStringLiteral("/src/a.cpp")},
                        {QStringLiteral("source.line"), QStringLiteral("42")}},
                       4242, 31337, 1)},
        {"every escape",
         JSONLogRecord(0.0, fdn::LogLevel::trace, label,
                       text({u'"', u'\\', u'/', u'\b', u'\f', u'\n', u'\r', u'\t', 0x00, 0x01, 0x1f, 0x7f, u' '}), {},
                       1, std::nullopt, 1)},
        {"unicode",
         JSONLogRecord(-1.5, fdn::LogLevel::notice, QStringLiteral("Label.\u00dcber"),
                       QStringLiteral("caf\u00e9 \u2026 \u4e2d\u6587 \U0001F600 \U0001F44D\U0001F3FD"),
                       {{QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u2713")},
                        {QStringLiteral("Z"), QStringLiteral("\uffff")}},
                       7, 1, 1)},
        {"unpaired surrogates",
         JSONLogRecord(1e-7, fdn::LogLevel::warning, label, text({u'a', 0xd800, u'b', 0xdc00, 0xdbff, 0xdfff, 0xd83d}),
                       {}, 7, 2, 1)},
        {"nested metadata",
         JSONLogRecord(1e21, fdn::LogLevel::error, label, QStringLiteral("x"), LogMetadataHelpers::flattened(nested), 7,
                       3, 1)},
        {"key order by code unit",
         JSONLogRecord(123456789.125, fdn::LogLevel::critical, QString(), QString(),
                       {{QStringLiteral("b"), QString()},
                        {QStringLiteral("B"), QStringLiteral("upper")},
                        {QStringLiteral("\u00e0"), QStringLiteral("a grave")},
                        {QString(), QStringLiteral("empty key")},
                        {QStringLiteral("a.b"), QStringLiteral("dot")},
                        {QStringLiteral("a_b"), QStringLiteral("under")}},
                       std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::max(), 2)},
        {"long message",
         JSONLogRecord(1718000000, fdn::LogLevel::info, label,
                       QString(3000, QLatin1Char('/')) + QStringLiteral("\u00e9") + QString(700, QLatin1Char('"')), {},
                       0, 0, -1)},
    };
}

TEST(JSONLogRecord, DirectEncoderMatchesTheGeneralWriter)
{
    for (const EncodingCase& c : encodingCases()) {
        const QByteArray expected = lineThroughGeneralWriter(c.record);
        EXPECT_EQ(c.record.jsonLineData(), expected) << c.name;
        QByteArray appended("previous line\n");
        c.record.appendJsonLine(appended);
        EXPECT_EQ(appended, "previous line\n" + expected) << c.name;
    }
}

TEST(CurrentUserHolder, SetReadAndClear)
{
    CurrentUserHolder holder;
    holder.setUserID(QStringLiteral("u-1"));
    EXPECT_EQ(holder.userID(), QStringLiteral("u-1"));
    holder.setUserID(std::nullopt);
    EXPECT_FALSE(holder.userID().has_value());
}

} // namespace
