#include "Analytics/dns_resolution_probe.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"
#include "Platform/NameResolution/fake_name_resolver.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela;

namespace {

QCoro::Task<std::optional<double>> valueOf(fdn::TaskHandle<std::optional<double>> handle)
{
    co_return co_await handle.value();
}

class DNSResolutionProbeTest : public fdn::testing::FakeClockTest
{
protected:
    fdn::TaskHandle<std::optional<double>> start(const QString& url)
    {
        probe = std::make_unique<DNSResolutionProbe>(QUrl(url), resolver, 10s, clock);
        auto handle = fdn::spawn(fdn::mainExecutor(), [this] { return probe->measureResolveTime(); });
        fdn::testing::runUntilIdle();
        return handle;
    }
    static std::optional<double> result(const fdn::TaskHandle<std::optional<double>>& handle)
    {
        return fdn::testing::runTask(valueOf(handle), fdn::testing::Guard{.autoAdvance = false});
    }

    std::shared_ptr<Platform::FakeNameResolver> resolver = std::make_shared<Platform::FakeNameResolver>();
    std::unique_ptr<DNSResolutionProbe> probe;
};

TEST_F(DNSResolutionProbeTest, ReturnsTheLookupTimeInMillisecondsUnrounded)
{
    const auto handle = start(QStringLiteral("https://config.vorela.example/api"));
    EXPECT_EQ(resolver->requestedHosts(), QStringList{"config.vorela.example"});
    clock.advance(12345600ns);
    resolver->answerNext(true);
    EXPECT_EQ(result(handle), 12.3456);
}

TEST_F(DNSResolutionProbeTest, UnansweredLookupGivesNothing)
{
    const auto handle = start(QStringLiteral("https://config.vorela.example/"));
    clock.advance(3ms);
    resolver->answerNext(false);
    EXPECT_EQ(result(handle), std::nullopt);
}

TEST_F(DNSResolutionProbeTest, GivesUpAtTheTimeOutAndALateAnswerChangesNothing)
{
    const auto handle = start(QStringLiteral("https://slow.example/"));
    clock.advance(9999ms);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(handle.isFinished());
    clock.advance(1ms);
    EXPECT_EQ(result(handle), std::nullopt);
    resolver->answerNext(true);
    fdn::testing::runUntilIdle();
}

TEST_F(DNSResolutionProbeTest, NothingToLookUpForAddressLiterals)
{
    for (const char* url : {"http://127.0.0.1:8085/", "https://[::1]/", "https://192.168.1.20/api", "file:///tmp/x"}) {
        const auto handle = start(QString::fromLatin1(url));
        EXPECT_EQ(result(handle), std::nullopt) << url;
    }
    EXPECT_TRUE(resolver->requestedHosts().isEmpty());
}

TEST_F(DNSResolutionProbeTest, EachCallLooksUpAgain)
{
    for (int i = 0; i < 2; ++i) {
        const auto handle = start(QStringLiteral("https://config.vorela.example/"));
        clock.advance(1ms);
        resolver->answerNext(true);
        EXPECT_EQ(result(handle), 1.0);
    }
    EXPECT_EQ(resolver->requestedHosts().size(), 2);
}

// The system's resolver answers "localhost" from the hosts file, without the network.
TEST(DNSResolutionProbeSystemTest, TimesASystemLookup)
{
    DNSResolutionProbe probe(QUrl(QStringLiteral("http://localhost:1/")), Platform::systemNameResolver(), 10s,
                             fdn::SystemClock::instance());
    const std::optional<double> milliseconds = fdn::testing::runTask(probe.measureResolveTime());
    ASSERT_TRUE(milliseconds);
    EXPECT_GE(*milliseconds, 0.0);
    EXPECT_LT(*milliseconds, 10000.0);
}

} // namespace
