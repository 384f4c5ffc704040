#include "OnboardingFlow/phantom_node_evaluator.h"
#include "OnboardingFlow/testing/scripted_condition_provider.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

using fdn::testing::runTask;
using testing::ScriptedConditionProvider;

PhantomNode node(PhantomNodeType type, std::vector<PhantomRoute> routes = {}, std::optional<QString> fallback = {},
                 std::optional<QString> conditionKey = {})
{
    return {QStringLiteral("gate"), type, std::move(routes), std::move(fallback), std::move(conditionKey)};
}

class PhantomNodeEvaluatorTest : public ::testing::Test
{
protected:
    std::optional<QString> value(const PhantomNode& phantom) const
    {
        return runTask(evaluator.conditionValue(phantom, personalization));
    }
    std::optional<QString> next(const PhantomNode& phantom) const
    {
        return runTask(evaluator.nextNodeID(phantom, personalization));
    }

    std::shared_ptr<ScriptedConditionProvider> provider = std::make_shared<ScriptedConditionProvider>();
    PhantomNodeEvaluator evaluator{provider};
    UserPersonalizationModel personalization;
};

TEST_F(PhantomNodeEvaluatorTest, EachConditionHasItsValue)
{
    provider->variants.insert(QStringLiteral("gate"), QStringLiteral("treatment"));
    provider->countryCode = QStringLiteral("CH");
    provider->locale = QStringLiteral("de_CH");
    provider->authenticated = true;
    provider->online = false;
    provider->microphoneAuthorized = true;
    personalization.selectedUseCases = {QStringLiteral("listen")};
    personalization.authStatus = OnboardingAuthStatus::newUser;
    personalization.hasCompletedFullOnboarding = true;
    struct Case
    {
        PhantomNode phantom;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {node(PhantomNodeType::abTest), QStringLiteral("treatment")},
        {node(PhantomNodeType::country), QStringLiteral("CH")},
        {node(PhantomNodeType::locale), QStringLiteral("de_CH")},
        {node(PhantomNodeType::isAuthenticated), QStringLiteral("true")},
        {node(PhantomNodeType::internetConnection), QStringLiteral("false")},
        {node(PhantomNodeType::selectedUseCase, {}, {}, QStringLiteral("listen")), QStringLiteral("true")},
        {node(PhantomNodeType::selectedUseCase, {}, {}, QStringLiteral("dictate")), QStringLiteral("false")},
        // Without a key the node's own id is the use case.
        {node(PhantomNodeType::selectedUseCase), QStringLiteral("false")},
        {node(PhantomNodeType::authStatus), QStringLiteral("newUser")},
        {node(PhantomNodeType::fullOnboardingSeen), QStringLiteral("true")},
        {node(PhantomNodeType::microphonePermission), QStringLiteral("true")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.phantom), c.expected) << qPrintable(fdn::rawValue(c.phantom.phantomType));
    personalization.selectedUseCases = {QStringLiteral("gate")};
    EXPECT_EQ(value(node(PhantomNodeType::selectedUseCase)), QStringLiteral("true"));
}

TEST_F(PhantomNodeEvaluatorTest, AbsentAnswersHaveNoValue)
{
    EXPECT_EQ(value(node(PhantomNodeType::abTest)), std::nullopt);
    EXPECT_EQ(value(node(PhantomNodeType::authStatus)), std::nullopt);
    EXPECT_EQ(value(node(PhantomNodeType::fullOnboardingSeen)), QStringLiteral("false"));
    personalization.hasCompletedFullOnboarding = false;
    EXPECT_EQ(value(node(PhantomNodeType::fullOnboardingSeen)), QStringLiteral("false"));
}

TEST_F(PhantomNodeEvaluatorTest, TheFirstExactRouteWinsElseTheDefault)
{
    provider->online = true;
    const auto routes = std::vector<PhantomRoute>{{QStringLiteral("True"), QStringLiteral("capital")},
                                                  {QStringLiteral("true"), QStringLiteral("first")},
                                                  {QStringLiteral("true"), QStringLiteral("second")}};
    EXPECT_EQ(next(node(PhantomNodeType::internetConnection, routes)), QStringLiteral("first"));
    EXPECT_EQ(next(node(PhantomNodeType::internetConnection, {{QStringLiteral("True"), QStringLiteral("capital")}},
                        QStringLiteral("fallback"))),
              QStringLiteral("fallback"));
    EXPECT_EQ(next(node(PhantomNodeType::internetConnection, {}, QStringLiteral("fallback"))),
              QStringLiteral("fallback"));
    EXPECT_EQ(next(node(PhantomNodeType::internetConnection)), std::nullopt);
}

TEST_F(PhantomNodeEvaluatorTest, NoValueComparesNoRouteNotEvenAnEmptyOne)
{
    const auto empty = std::vector<PhantomRoute>{{QString(), QStringLiteral("empty")}};
    EXPECT_EQ(next(node(PhantomNodeType::authStatus, empty)), std::nullopt);
    EXPECT_EQ(next(node(PhantomNodeType::authStatus, empty, QStringLiteral("fallback"))), QStringLiteral("fallback"));
    // Every experiment takes its default while the host places nobody in a variant.
    EXPECT_EQ(
        next(node(PhantomNodeType::abTest, {{QStringLiteral("a"), QStringLiteral("x")}}, QStringLiteral("control"))),
        QStringLiteral("control"));
}

TEST_F(PhantomNodeEvaluatorTest, CanonicallyEquivalentTextsMatch)
{
    provider->countryCode = QStringLiteral("e\u0301");
    EXPECT_EQ(next(node(PhantomNodeType::country, {{QStringLiteral("\u00e9"), QStringLiteral("accented")}})),
              QStringLiteral("accented"));
}

TEST_F(PhantomNodeEvaluatorTest, TheProjectionForwardsAllButTheMicrophone)
{
    provider->variants.insert(QStringLiteral("k"), QStringLiteral("v"));
    provider->countryCode = QStringLiteral("JP");
    ProjectedPathConditionProvider projection(provider);
    EXPECT_EQ(runTask(projection.abTestVariant(QStringLiteral("k"))), QStringLiteral("v"));
    EXPECT_EQ(projection.country(), QStringLiteral("JP"));
    EXPECT_EQ(projection.localeIdentifier(), provider->locale);
    EXPECT_EQ(projection.isAuthenticated(), provider->authenticated);
    EXPECT_EQ(projection.hasInternetConnection(), provider->online);
    provider->asked.clear();
    EXPECT_TRUE(projection.isMicrophoneAuthorized());
    EXPECT_FALSE(provider->asked.contains(QStringLiteral("isMicrophoneAuthorized")));
}

} // namespace
} // namespace OnboardingFlow
