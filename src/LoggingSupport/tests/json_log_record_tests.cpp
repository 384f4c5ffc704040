#include "LoggingSupport/json_log_record.h"

#include <QJsonDocument>
#include <QJsonObject>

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
    const auto line = makeRecord(fdn::LogLevel::trace, QStringLiteral("hi"),
                                 {{QStringLiteral("z"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}},
                                 7)
                          .jsonLineData();
    EXPECT_EQ(line, QByteArray(R"({"lbl":"com.vorela.ai-assistant.Test","lvl":"trace","md":{"a":"2","z":"1"},)"
                               R"("msg":"hi","pid":4242,"t":1700000000.25,"tid":7,"v":1})"
                               "\n"));
}

TEST(JSONLogRecord, EmptyMetadataAndMissingThreadAreLeftOut)
{
    const auto line = makeRecord(fdn::LogLevel::critical, QStringLiteral("x"), {}, std::nullopt).jsonLineData();
    EXPECT_EQ(line, QByteArray(R"({"lbl":"com.vorela.ai-assistant.Test","lvl":"critical","msg":"x","pid":4242,"t":1700000000.25,"v":1})"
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

TEST(CurrentUserHolder, SetReadAndClear)
{
    auto& holder = CurrentUserHolder::shared();
    holder.setUserID(QStringLiteral("u-1"));
    EXPECT_EQ(holder.userID(), QStringLiteral("u-1"));
    holder.setUserID(std::nullopt);
    EXPECT_FALSE(holder.userID().has_value());
}

} // namespace
