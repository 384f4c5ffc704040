// The hot-key path on its own: what it admits and how it sums up a grab episode, with the service
// replaced by a host the test drives. The hot keys themselves, through the taps, are the service
// tests' part.

#include "ShortcutsKit/carbon_hot_key_delivery.h"

#include "ShortcutsKit/event_tap_manager.h"
#include "ShortcutsKit/flags_changed_tap.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

class FakeHost final : public CarbonHotKeyHost
{
public:
    explicit FakeHost(fdn::Clock& clock)
        : taps(nullptr, std::make_shared<FlagsChangedTapContext>(nullptr, clock), keyboard, clock)
        , delivery(*this, taps, clock)
        , m_clock(clock)
    {
    }

    ~FakeHost() override { delivery.tearDown(); }

    bool isActive() const override { return active; }
    bool isSecureInputActive() const override { return secureInput; }
    QDateTime now() const override { return m_clock.wallNow(); }
    void log(const QString&, fdn::LogLevel) const override {}
    void emitHealth(ShortcutsHealthEvent) const override {}
    EventTapContext& tapContext() const override { return *taps.tapContext(); }
    void secureInputEpisodeEnded(const SecureInputEpisodeSummary& summary) override { summaries.push_back(summary); }

    bool active = true;
    bool secureInput = false;
    std::vector<SecureInputEpisodeSummary> summaries;
    Platform::Keyboard::FakeKeyboardLayer keyboard;
    EventTapManager taps;
    // Owned by the host, as the service owns it.
    CarbonHotKeyDelivery delivery;

private:
    fdn::Clock& m_clock;
};

class CarbonHotKeyDeliveryTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { host->delivery.attach(host); }
    void wait(fdn::Duration d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }
    bool admit(const char* id, bool isKeyUp, ShortcutDeliverySource source, std::optional<bool> claim)
    {
        return host->delivery.admitDelivery(QString::fromLatin1(id), isKeyUp, source, claim);
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(clock);
};

TEST_F(CarbonHotKeyDeliveryTest, SameHotKeyPressByBothPathsIsDeliveredOnce)
{
    host->secureInput = true;
    EXPECT_TRUE(admit("key_49_mod_256", false, ShortcutDeliverySource::eventTap, std::nullopt));
    clock.advance(30ms);
    EXPECT_FALSE(admit("key_49_mod_256", false, ShortcutDeliverySource::carbonHotKey, true));
    clock.advance(30ms);
    EXPECT_TRUE(admit("key_49_mod_256", false, ShortcutDeliverySource::carbonHotKey, true));
    // A hot-key delivery claimed while no grab was on is refused whatever the state is now.
    EXPECT_FALSE(admit("key_49_mod_256", true, ShortcutDeliverySource::carbonHotKey, false));
    // Unclaimed, the grab as it is now decides.
    host->secureInput = false;
    clock.advance(60ms);
    EXPECT_FALSE(admit("key_49_mod_256", true, ShortcutDeliverySource::carbonHotKey, std::nullopt));
}

TEST_F(CarbonHotKeyDeliveryTest, AnEpisodeIsSummedUpOnceItsEndIsNoticed)
{
    host->delivery.start();
    host->secureInput = true;
    host->delivery.followSecureInputChange();
    clock.advance(100ms);
    EXPECT_TRUE(admit("key_49_mod_256", false, ShortcutDeliverySource::carbonHotKey, std::nullopt));
    EXPECT_FALSE(admit("key_49_mod_256", false, ShortcutDeliverySource::eventTap, std::nullopt));
    clock.advance(100ms);
    EXPECT_TRUE(admit("key_49_mod_256", true, ShortcutDeliverySource::carbonHotKey, true));
    EXPECT_FALSE(admit("key_0_mod_0", false, ShortcutDeliverySource::carbonHotKey, false));
    EXPECT_TRUE(host->summaries.empty());

    clock.advance(300ms);
    host->secureInput = false;
    host->delivery.followSecureInputChange();
    ASSERT_EQ(host->summaries.size(), 1u);
    // No event queue, so no hot key was ever in place.
    EXPECT_EQ(host->summaries[0], (SecureInputEpisodeSummary{500, std::nullopt, 2, 1, 1, 0, 0}));
    host->delivery.followSecureInputChange();
    EXPECT_EQ(host->summaries.size(), 1u);
}

TEST_F(CarbonHotKeyDeliveryTest, TheGrabsEndIsFoundByThePollWhichThenEnds)
{
    host->delivery.start();
    host->secureInput = true;
    host->delivery.followGrab();
    wait(500ms);
    wait(500ms);
    EXPECT_TRUE(host->summaries.empty());
    host->secureInput = false;
    wait(500ms);
    ASSERT_EQ(host->summaries.size(), 1u);
    EXPECT_EQ(host->summaries[0].episodeDurationMs, 1500);

    // Ended with the grab: a grab that begins now is not noticed until something asks.
    host->secureInput = true;
    wait(2s);
    host->secureInput = false;
    wait(2s);
    EXPECT_EQ(host->summaries.size(), 1u);
}

TEST_F(CarbonHotKeyDeliveryTest, AStopForgetsTheEpisodeAndTheDeliveriesAndAHostGoneStopsThePoll)
{
    host->secureInput = true;
    host->delivery.start();
    EXPECT_TRUE(admit("key_49_mod_256", false, ShortcutDeliverySource::eventTap, std::nullopt));
    host->delivery.stop();
    // The copy by the other path is no copy any more.
    EXPECT_TRUE(admit("key_49_mod_256", false, ShortcutDeliverySource::carbonHotKey, true));
    host->secureInput = false;
    host->delivery.followSecureInputChange();
    EXPECT_TRUE(host->summaries.empty());

    host->delivery.start();
    host->secureInput = true;
    host->delivery.followGrab();
    std::weak_ptr<FakeHost> gone = host;
    host.reset();
    ASSERT_TRUE(gone.expired());
    // The poll wakes, finds its host gone and ends without touching it.
    fdn::testing::runUntilIdle(clock);
    clock.advance(500ms);
    fdn::testing::runUntilIdle(clock);
}

} // namespace
} // namespace ShortcutsKit
