#include "Onboarding/Services/external_actions.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using AuthenticationModule::AuthorisationTokenSubject;
using AuthenticationModule::AutoSignInTokenSignal;

std::optional<ExternalActionOutput> processed(const QString& link)
{
    DeepLinkProcessor processor(std::make_shared<DeepLinkHandlersChainFactory>());
    return fdn::testing::runTask(processor.process(QUrl(link, QUrl::StrictMode)));
}

struct LinkCase
{
    const char* name;
    QString link;
    bool accepted;
    QString token;
    QString userId;
};

class DeepLinkProcessorTest : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(DeepLinkProcessorTest, AcceptsOnlyCompleteAuthenticationLinks)
{
    const LinkCase& c = GetParam();
    const std::optional<ExternalActionOutput> output = processed(c.link);
    ASSERT_EQ(output.has_value(), c.accepted);
    if (!output)
        return;
    EXPECT_EQ(output->authentication.token, c.token);
    EXPECT_EQ(output->authentication.userId, c.userId);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DeepLinkProcessorTest,
    ::testing::Values(
        LinkCase{"any_scheme_host_and_path",
                 QStringLiteral("whatever://host/some/path?type=authentication&idToken=T&userId=U"), true,
                 QStringLiteral("T"), QStringLiteral("U")},
        LinkCase{"capital_type", QStringLiteral("vorela://auth?type=Authentication&idToken=T&userId=U"), false, {}, {}},
        LinkCase{"short_type", QStringLiteral("vorela://auth?type=auth&idToken=T&userId=U"), false, {}, {}},
        LinkCase{"no_user", QStringLiteral("vorela://auth?type=authentication&idToken=T"), false, {}, {}},
        LinkCase{"empty_values", QStringLiteral("vorela://auth?type=authentication&idToken=&userId="), true,
                 QString(""), QString("")},
        LinkCase{"later_token_wins", QStringLiteral("vorela://auth?type=authentication&idToken=A&userId=U&idToken=B"),
                 true, QStringLiteral("B"), QStringLiteral("U")},
        LinkCase{"percent_encoded", QStringLiteral("vorela://auth?type=authentication&idToken=a%2Bb%3Dc%20d&userId=U"),
                 true, QStringLiteral("a+b=c d"), QStringLiteral("U")},
        LinkCase{"token_without_equals",
                 QStringLiteral("vorela://auth?type=authentication&idToken&userId=U"),
                 false,
                 {},
                 {}},
        LinkCase{"no_query", QStringLiteral("vorela://auth"), false, {}, {}}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

class FailingChainFactory final : public DeepLinkHandlersChainFactoryType
{
public:
    std::shared_ptr<DeepLinkHandler> createRootHandler() override { throw DeepLinkHandlersChainFactoryError(); }
};

TEST(DeepLinkProcessorTest, AChainThatCannotBeMadeGivesNothing)
{
    DeepLinkProcessor processor(std::make_shared<FailingChainFactory>());
    EXPECT_EQ(fdn::testing::runTask(
                  processor.process(QUrl(QStringLiteral("vorela://auth?type=authentication&idToken=T&userId=U")))),
              std::nullopt);
}

TEST(ExternalActionsTest, OutputsMadeBeforeAnyReaderArriveLaterInOrderAndReachTheWaitingSignIn)
{
    ExternalActionsProcessor processor(
        std::make_shared<DeepLinkProcessor>(std::make_shared<DeepLinkHandlersChainFactory>()));
    EXPECT_TRUE(
        processor.handleArgument(QStringLiteral("vorela://auth?type=authentication&idToken=first&userId=U&state=S1")));
    EXPECT_FALSE(processor.handleArgument(QStringLiteral("not a link")));
    EXPECT_FALSE(processor.handleArgument(QStringLiteral("vorela://auth?type=authentication&idToken=")
                                          + QString(maxDeepLinkLength, QLatin1Char('x'))
                                          + QStringLiteral("&userId=U")));
    EXPECT_TRUE(processor.handleArgument(QStringLiteral("vorela://auth?type=authentication&idToken=second&userId=U")));
    fdn::testing::runUntilIdle();

    auto subject = std::make_shared<AuthorisationTokenSubject>();
    std::vector<AutoSignInTokenSignal> received;
    const fdn::Subscription subscription = subject->subscribe([&](const AutoSignInTokenSignal& signal) {
        received.push_back(signal);
        return true;
    });
    ExternalActionsRouter router(subject);
    auto stream = processor.takeOutputStream();
    for (int i = 0; i < 2; ++i) {
        const auto output = fdn::testing::runTask([&]() -> QCoro::Task<std::optional<ExternalActionOutput>> {
            auto next = co_await stream.next();
            co_return next;
        }());
        ASSERT_TRUE(output.has_value());
        EXPECT_TRUE(router.route(*output));
    }
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], AutoSignInTokenSignal::token(QStringLiteral("first"), QStringLiteral("S1")));
    EXPECT_EQ(received[1], AutoSignInTokenSignal::token(QStringLiteral("second"), QString()));
}

TEST(ExternalActionsTest, ATokenNobodyWaitsForIsNotTaken)
{
    ExternalActionsRouter router(std::make_shared<AuthorisationTokenSubject>());
    EXPECT_FALSE(router.route(ExternalActionOutput{{QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("S")}}));
}

} // namespace
} // namespace vorela
