#include "VMSCore/required_raw_value.h"
#include "VMSCore/scope.h"

#include <QHash>

#include <gtest/gtest.h>

namespace vms {
namespace {

TEST(ScopeTest, RawValuesReadAsTheirCases)
{
    const std::pair<const char*, VMSScope::Kind> cases[] = {
        {"reader-app", VMSScope::Kind::defaultScope},
        {"reader-app:onboarding", VMSScope::Kind::onboarding},
        {"reader-app:recommended", VMSScope::Kind::recommended},
        {"READER-APP", VMSScope::Kind::custom},
        {"", VMSScope::Kind::custom},
        {"reader-app:personal", VMSScope::Kind::custom},
    };
    for (const auto& [text, kind] : cases) {
        const VMSScope scope = VMSScope::fromRawValue(QString::fromLatin1(text));
        EXPECT_EQ(scope.kind(), kind) << text;
        EXPECT_EQ(scope.id(), QString::fromLatin1(text)) << text;
    }
    EXPECT_EQ(requiredRawValue<VMSScope>(QStringLiteral("reader-app:personal")).kind(), VMSScope::Kind::custom);
}

TEST(ScopeTest, CodesAsOneString)
{
    EXPECT_EQ(fdn::JsonDecoder().decode<VMSScope>("\"reader-app\"").kind(), VMSScope::Kind::defaultScope);
    EXPECT_THROW(fdn::JsonDecoder().decode<VMSScope>("3"), fdn::DecodingError);
    EXPECT_EQ(fdn::JsonEncoder().encode(VMSScope::recommended()), QByteArray("\"reader-app:recommended\""));
}

TEST(ScopeTest, EqualityAndHashFollowTheRawValue)
{
    QHash<VMSScope, int> lists;
    lists.insert(VMSScope::defaultScope(), 1);
    EXPECT_EQ(lists.value(VMSScope::custom(QStringLiteral("reader-app"))), 1);
    EXPECT_NE(VMSScope::onboarding(), VMSScope::recommended());
}

} // namespace
} // namespace vms
