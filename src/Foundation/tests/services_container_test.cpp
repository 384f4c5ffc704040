#include "Foundation/container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fdn {
namespace {

struct Counter
{
    explicit Counter(int v) : value(v) {}
    int value;
};

struct Pair
{
    std::shared_ptr<Counter> first;
    std::shared_ptr<Counter> second;
};

class ContainerTest : public ::testing::Test
{
protected:
    ServiceContainer container{QStringLiteral("test")};
    std::atomic<int> made{0};
    Key<Counter> sharedKey{QStringLiteral("shared"), Lifetime::shared, ThreadRule::any,
                           [this](ServiceContainer&) { return std::make_shared<Counter>(++made); }};
    Key<Counter> perResolutionKey{QStringLiteral("perResolution"), Lifetime::perResolution, ThreadRule::any,
                                  [this](ServiceContainer&) { return std::make_shared<Counter>(++made); }};
};

TEST_F(ContainerTest, SharedKeyIsMadeOnceEvenUnderConcurrentResolves)
{
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<Counter>> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = container.resolve(sharedKey); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
}

TEST_F(ContainerTest, PerResolutionKeyRunsTheRecipeEachTime)
{
    const auto a = container.resolve(perResolutionKey);
    const auto b = container.resolve(perResolutionKey);
    EXPECT_NE(a, b);
    EXPECT_EQ(made.load(), 2);
}

TEST_F(ContainerTest, RecipesResolveTheirDependenciesUnderTheSameLock)
{
    const Key<Pair> pairKey{QStringLiteral("pair"), Lifetime::shared, ThreadRule::any, [this](ServiceContainer& c) {
                                return std::make_shared<Pair>(Pair{c.resolve(sharedKey), c.resolve(sharedKey)});
                            }};
    const auto pair = container.resolve(pairKey);
    EXPECT_EQ(pair->first, pair->second);
    EXPECT_EQ(pair->first, container.resolve(sharedKey));
    EXPECT_EQ(made.load(), 1);
}

TEST_F(ContainerTest, ReplaceDropsTheSharedInstanceAndUsesTheNewRecipe)
{
    const auto original = container.resolve(sharedKey);
    container.replaceInstance(sharedKey, std::make_shared<Counter>(99));
    EXPECT_EQ(container.resolve(sharedKey)->value, 99);
    EXPECT_NE(container.resolve(sharedKey), original);
    container.reset();
    EXPECT_EQ(container.resolve(sharedKey)->value, 2);
}

// A service keeps what it was made from by reference and reads it in its destructor.
struct Logged
{
    Logged(QString n, std::vector<QString>& l, const Logged* from) : name(std::move(n)), log(l), madeFrom(from) {}
    ~Logged() { log.push_back(madeFrom ? name + QStringLiteral(" after ") + madeFrom->name : name); }
    QString name;
    std::vector<QString>& log;
    const Logged* madeFrom;
};

TEST(ContainerReleaseTest, ServicesGoBeforeWhatTheyWereMadeFromAndHandedInInstancesLast)
{
    // Key names sort the other way round from the order the services are made.
    for (const bool byReset : {true, false}) {
        SCOPED_TRACE(byReset ? "reset" : "destructor");
        std::vector<QString> log;
        {
            ServiceContainer container;
            const Key<Logged> store{QStringLiteral("a-store"), Lifetime::shared, ThreadRule::any, {}};
            const Key<Logged> service{QStringLiteral("b-service"), Lifetime::shared, ThreadRule::any,
                                      [&](ServiceContainer& c) {
                return std::make_shared<Logged>(QStringLiteral("service"), log, c.resolve(store).get());
                                      }};
            const Key<Logged> client{QStringLiteral("c-client"), Lifetime::shared, ThreadRule::any,
                                     [&](ServiceContainer& c) {
                return std::make_shared<Logged>(QStringLiteral("client"), log, c.resolve(service).get());
                                     }};
            container.replaceInstance(store, std::make_shared<Logged>(QStringLiteral("store"), log, nullptr));
            container.resolve(client);
            if (byReset) {
                container.reset();
                EXPECT_EQ(log.size(), 3u);
            }
        }
        EXPECT_EQ(log,
                  (std::vector<QString>{QStringLiteral("client after service"), QStringLiteral("service after store"),
                                        QStringLiteral("store")}));
    }
}

TEST_F(ContainerTest, InjectedResolvesAtOnceAndLazyInjectedAtFirstUse)
{
    Injected<Counter> eager(sharedKey, container);
    EXPECT_EQ(made.load(), 1);
    LazyInjected<Counter> lazy(perResolutionKey, container);
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(lazy->value, 2);
    EXPECT_EQ(lazy->value, 2);
    EXPECT_EQ(eager->value, 1);
}

TEST_F(ContainerTest, MainThreadKeyResolvesOnTheMainThread)
{
    const Key<Counter> mainKey{QStringLiteral("main"), Lifetime::shared, ThreadRule::main,
                               [](ServiceContainer&) { return std::make_shared<Counter>(7); }};
    EXPECT_EQ(container.resolve(mainKey)->value, 7);
}

using ContainerDeathTest = ContainerTest;

TEST_F(ContainerDeathTest, MainThreadKeyResolvedElsewhereStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Key<Counter> mainKey{QStringLiteral("mainOnly"), Lifetime::shared, ThreadRule::main,
                               [](ServiceContainer&) { return std::make_shared<Counter>(7); }};
    EXPECT_DEATH(
        {
            std::thread t([&] { container.resolve(mainKey); });
            t.join();
        },
        "mainOnly.*off the main thread");
}

TEST_F(ContainerDeathTest, MissingRecipeStopsTheProcessAtFirstResolve)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Key<Counter> missing{QStringLiteral("missing"), Lifetime::shared, ThreadRule::any, {}};
    EXPECT_DEATH(container.resolve(missing), "no recipe for key \"missing\"");
}

TEST_F(ContainerDeathTest, ACycleStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Key<Counter> selfKey{QStringLiteral("self"), Lifetime::shared, ThreadRule::any, {}};
    selfKey.recipe = [&selfKey](ServiceContainer& c) { return c.resolve(selfKey); };
    EXPECT_DEATH(container.resolve(selfKey), "depends on itself");
}

} // namespace
} // namespace fdn
