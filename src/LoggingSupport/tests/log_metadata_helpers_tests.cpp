#include "LoggingSupport/log_metadata_helpers.h"

#include <gtest/gtest.h>

using namespace LoggingSupport;

namespace {

TEST(LogMetadataHelpers, CallBeatsProviderBeatsHandler)
{
    const fdn::LogMetadata handler{{QStringLiteral("k"), QStringLiteral("handler")},
                                   {QStringLiteral("h"), QStringLiteral("1")}};
    const fdn::LogMetadataProvider provider = [] {
        return fdn::LogMetadata{{QStringLiteral("k"), QStringLiteral("provider")},
                                {QStringLiteral("p"), QStringLiteral("2")}};
    };
    const fdn::LogMetadata call{{QStringLiteral("k"), QStringLiteral("call")}};

    auto merged = LogMetadataHelpers::merged(handler, &call, provider);
    EXPECT_EQ(*merged.at(QStringLiteral("k")).string(), QStringLiteral("call"));
    EXPECT_EQ(merged.size(), 3u);
    merged = LogMetadataHelpers::merged(handler, nullptr, provider);
    EXPECT_EQ(*merged.at(QStringLiteral("k")).string(), QStringLiteral("provider"));
}

TEST(LogMetadataHelpers, FlattensNestedValuesInBracketNotation)
{
    fdn::LogMetadata md;
    md[QStringLiteral("text")] = QStringLiteral("plain \"q\"");
    md[QStringLiteral("list")] = fdn::LogMetadataValue::List{QStringLiteral("a"), QStringLiteral("b")};
    md[QStringLiteral("emptyList")] = fdn::LogMetadataValue::List{};
    md[QStringLiteral("emptyDict")] = fdn::LogMetadataValue::Dictionary{};
    md[QStringLiteral("dict")] = fdn::LogMetadataValue::Dictionary{
        {QStringLiteral("x"), fdn::LogMetadataValue::List{QStringLiteral("1"), QStringLiteral("2")}}};
    const auto flat = LogMetadataHelpers::flattened(md);
    EXPECT_EQ(flat.at(QStringLiteral("text")), QStringLiteral("plain \"q\""));
    EXPECT_EQ(flat.at(QStringLiteral("list")), QStringLiteral(R"(["a", "b"])"));
    EXPECT_EQ(flat.at(QStringLiteral("emptyList")), QStringLiteral("[]"));
    EXPECT_EQ(flat.at(QStringLiteral("emptyDict")), QStringLiteral("[:]"));
    EXPECT_EQ(flat.at(QStringLiteral("dict")), QStringLiteral(R"(["x": "[\"1\", \"2\"]"])"));
}

} // namespace
