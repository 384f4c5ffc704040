#include "WebsiteContext/website_context_resolver.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using Resolver = BrowserWebsiteContextResolver;

TEST(BrowserWebsiteContext, knowsTheBrowsersByTheirApplicationIds)
{
    struct Case
    {
        std::optional<QString> id;
        bool known;
    };
    const QList<Case> cases = {
        {QStringLiteral("firefox"), true},
        {QStringLiteral("firefox-esr"), true},
        {QStringLiteral("org.mozilla.firefox"), true},
        {QStringLiteral("Google-Chrome"), true},
        {QStringLiteral("google-chrome-beta"), true},
        {QStringLiteral("chromium"), true},
        {QStringLiteral("brave-browser"), true},
        {QStringLiteral("microsoft-edge"), true},
        {QStringLiteral("opera"), true},
        {QStringLiteral("vivaldi"), true},
        {QStringLiteral("org.gnome.TextEditor"), false},
        {std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolver::knownBrowserStrategy(c.id).has_value(), c.known) << c.id.value_or("none").toStdString();
}

TEST(BrowserWebsiteContext, takesOnlyTheHttpHost)
{
    struct Case
    {
        const char* url;
        std::optional<QString> host;
    };
    const Case cases[] = {
        {"  https://Example.ORG./path?q=1 ", QStringLiteral("example.org")},
        {"HTTP://example.org", QStringLiteral("example.org")},
        {"https://user:secret@example.org/", QStringLiteral("example.org")},
        {"https://B\xc3\xbc"
         "cher.example/",
         QStringLiteral("xn--bcher-kva.example")},
        {"file:///home/me/page.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"https://.../", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolver::hostFromURL(QString::fromUtf8(c.url)), c.host) << c.url;
}

class ScriptedWindows final : public BrowserWindowIdentityProviding
{
public:
    std::optional<BrowserWindowIdentity> frontWindowServerInfo() override
    {
        ++reads;
        if (fronts.isEmpty())
            return std::nullopt;
        return fronts.size() > 1 ? fronts.takeFirst() : fronts.constFirst();
    }
    QList<std::optional<BrowserWindowIdentity>> fronts;
    int reads = 0;
};

class WebsiteResolverTest : public fdn::testing::FakeClockTest
{
protected:
    WebsiteResolverTest() { windows->fronts = {browserWindow}; }

    BrowserApplicationContext context(qint64 ageNs = 0)
    {
        return {pid, QStringLiteral("firefox"), browserWindow, quint64(clock.uptimeNow().sinceOrigin.count() - ageNs)};
    }
    std::optional<QString> resolve(BrowserApplicationContext c)
    {
        return fdn::testing::runTask(resolver.resolveContext(std::move(c)), clock);
    }

    static constexpr qint32 pid = 4242;
    const BrowserWindowIdentity browserWindow{pid, 77, QStringLiteral("Example - Browser")};
    std::shared_ptr<ScriptedWindows> windows = std::make_shared<ScriptedWindows>();
    BrowserFocusedWindowSnapshot snapshot{"Example - Browser", "https://Example.org/a", "Example - Browser"};
    int snapshotReads = 0;
    FocusedWindowSnapshotReader reader =
        [this](qint32, BrowserURLReadStrategy) -> QCoro::Task<std::optional<BrowserFocusedWindowSnapshot>> {
        ++snapshotReads;
        co_return snapshot;
    };
    Resolver resolver{windows, reader, clock};
};

TEST_F(WebsiteResolverTest, resolvesThePinnedWindowsHost)
{
    EXPECT_EQ(resolve(context()), QStringLiteral("example.org"));
    EXPECT_EQ(windows->reads, 2);
}

TEST_F(WebsiteResolverTest, refusesAContextOlderThanATenthOfASecondOrFromTheFuture)
{
    EXPECT_EQ(resolve(context(100'000'000)), QStringLiteral("example.org"));
    EXPECT_EQ(resolve(context(100'000'001)), std::nullopt);
    EXPECT_EQ(resolve(context(-1)), std::nullopt);
}

TEST_F(WebsiteResolverTest, everyDoubtGivesNothing)
{
    BrowserApplicationContext noWindow = context();
    noWindow.triggerWindowIdentity.reset();
    EXPECT_EQ(resolve(noWindow), std::nullopt);
    EXPECT_EQ(snapshotReads, 0) << "no accessibility read without a window";

    // Another window came to the front after the read.
    windows->fronts = {browserWindow, BrowserWindowIdentity{pid, 78, QStringLiteral("Example - Browser")}};
    EXPECT_EQ(resolve(context()), std::nullopt);

    // The tab changed during the read.
    windows->fronts = {browserWindow};
    snapshot.titleAfterURLRead = QStringLiteral("Other - Browser");
    EXPECT_EQ(resolve(context()), std::nullopt);

    snapshot.titleBeforeURLRead = snapshot.titleAfterURLRead = QStringLiteral("   ");
    EXPECT_EQ(resolve(context()), std::nullopt);
}

TEST_F(WebsiteResolverTest, titlesAgreeOnTheAccessibilityTitlesAloneWhenTheWindowHasNone)
{
    const BrowserWindowIdentity untitled{pid, 77, std::nullopt};
    windows->fronts = {untitled};
    BrowserApplicationContext c = context();
    c.triggerWindowIdentity = untitled;
    EXPECT_EQ(resolve(c), QStringLiteral("example.org"));
}

TEST_F(WebsiteResolverTest, theHostnameWaitEndsAtItsLimit)
{
    auto slow = [this](std::chrono::milliseconds after) {
        auto body = [this, after](std::stop_token token) -> QCoro::Task<std::optional<QString>> {
            co_await clock.sleep(after, token);
            co_return QStringLiteral("late.example");
        };
        return fdn::spawn(std::move(body));
    };
    // The late task is left running for its owner to cancel, as the content selector does.
    const HostnameTask late = slow(300ms);
    EXPECT_EQ(fdn::testing::runTask(hostnameValue(late, 250ms, clock), clock), std::nullopt);
    EXPECT_FALSE(late.isFinished());
    late.cancel();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(late.isFinished());
    const fdn::UptimeInstant start = clock.uptimeNow();
    EXPECT_EQ(fdn::testing::runTask(hostnameValue(slow(10ms), 250ms, clock), clock), QStringLiteral("late.example"));
    EXPECT_LT(clock.uptimeNow() - start, 250ms);
    // The cancelled limit timer still has to unwind.
    fdn::testing::runUntilIdle(clock);
}

TEST_F(WebsiteResolverTest, theHostTaskStartsOnlyForABrowserOwningTheFrontWindow)
{
    EXPECT_FALSE(makeWebsiteHostnameTask(resolver, pid, QStringLiteral("org.gnome.TextEditor")));
    EXPECT_FALSE(makeWebsiteHostnameTask(resolver, pid + 1, QStringLiteral("firefox")));
    const std::optional<HostnameTask> task = makeWebsiteHostnameTask(resolver, pid, QStringLiteral("firefox"));
    ASSERT_TRUE(task);
    EXPECT_EQ(fdn::testing::runTask(hostnameValue(*task, 250ms, clock), clock), QStringLiteral("example.org"));
}

} // namespace
} // namespace vorela::readaloud
