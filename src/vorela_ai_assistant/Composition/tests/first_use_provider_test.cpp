#include "Composition/first_use_provider.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct Made
{
    int serial = 0;
};

TEST(FirstUseProvider, ResolvesAtTheFirstCallAndKeepsWhatItGot)
{
    int made = 0;
    const fdn::Key<Made> key{QStringLiteral("made"), fdn::Lifetime::perResolution, fdn::ThreadRule::any,
                             [&made](fdn::ServiceContainer&) { return std::make_shared<Made>(Made{++made}); }};
    fdn::ServiceContainer container;
    const auto provide = atFirstUse(key, container);
    // Handed out, not yet asked: nothing is made.
    EXPECT_EQ(made, 0);
    const std::shared_ptr<Made> first = provide();
    EXPECT_EQ(first->serial, 1);
    // A copy shares what the first call got: even an entry made anew at each resolution is made once.
    const auto copy = provide;
    EXPECT_EQ(provide(), first);
    EXPECT_EQ(copy(), first);
    EXPECT_EQ(made, 1);
}

TEST(FirstUseProvider, AnEntryReplacedBeforeTheFirstCallIsTheOneGiven)
{
    const fdn::Key<Made> key{QStringLiteral("late"), fdn::Lifetime::shared, fdn::ThreadRule::any, {}};
    fdn::ServiceContainer container;
    const auto provide = atFirstUse(key, container);
    // Registered after the provider was handed out, as a shell registers its coordinator.
    auto registered = std::make_shared<Made>(Made{7});
    container.replaceInstance(key, registered);
    EXPECT_EQ(provide(), registered);
}

} // namespace
} // namespace vorela
