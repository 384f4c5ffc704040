// The ducking service's state over a recording fake of the sound server side.

#include "AudioRecordingKit/audio_ducking_manager.h"

#include "Platform/AudioDucking/fake_output_ducker.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace AudioRecordingKit {
namespace {

using Calls = std::vector<QString>;

class AudioDuckingManagerTest : public ::testing::Test
{
protected:
    AudioDuckingManagerTest()
        : manager([this](fdn::Executor&) {
            auto owned = std::make_unique<Platform::FakeOutputDucker>();
            fake = owned.get();
            return owned;
        })
    {
    }

    // After every request made so far.
    Calls calls() const
    {
        manager.isDucking();
        return fake->calls();
    }

    Platform::FakeOutputDucker* fake = nullptr;
    AudioDuckingManager manager;
};

TEST_F(AudioDuckingManagerTest, ADuckIsGivenBack)
{
    manager.startDucking(AudioDuckingConfiguration(0.25f, false, 0.3));
    EXPECT_TRUE(manager.isDucking());
    manager.stopDucking();
    EXPECT_FALSE(manager.isDucking());
    EXPECT_EQ(calls(), (Calls{"duck 0.25", "restore"}));
}

TEST_F(AudioDuckingManagerTest, ASecondDuckChangesNothingAndOneRestoreEndsBoth)
{
    const AudioDuckingConfiguration first(0.5f, false, 0.3);
    manager.startDucking(first);
    manager.startDucking(AudioDuckingConfiguration(0.1f, true, 1.0));
    EXPECT_EQ(manager.configuration(), first);
    manager.stopDucking();
    manager.stopDucking();
    EXPECT_EQ(calls(), (Calls{"duck 0.5", "restore"}));
}

// Between recordings the queue holds no thread; the next duck starts one and is carried out.
TEST(AudioDuckingManagerIdleTest, TheQueueThreadEndsWhenIdleAndTheNextDuckStillLowers)
{
    using namespace std::chrono_literals;
    const QString queueThread = QStringLiteral("com.vorela.audioDucking").left(15);
    const int before = fdn::testing::threadsNamed(queueThread);
    Platform::FakeOutputDucker* fake = nullptr;
    AudioDuckingManager manager(
        [&fake](fdn::Executor&) {
        auto owned = std::make_unique<Platform::FakeOutputDucker>();
        fake = owned.get();
        return owned;
        },
        50ms);
    const AudioDuckingConfiguration wanted(0.25f, false, 0.3);
    manager.startDucking(wanted);
    manager.stopDucking();
    EXPECT_FALSE(manager.isDucking());
    EXPECT_EQ(fdn::testing::threadsNamed(queueThread), before + 1);
    ASSERT_TRUE(fdn::testing::eventually([&] { return fdn::testing::threadsNamed(queueThread) == before; }, 3s));

    manager.startDucking(wanted);
    EXPECT_TRUE(manager.isDucking());
    manager.stopDucking();
    EXPECT_FALSE(manager.isDucking());
    EXPECT_EQ(fake->calls(), (Calls{"duck 0.25", "restore", "duck 0.25", "restore"}));
}

TEST_F(AudioDuckingManagerTest, ARestoreWithoutADuckDoesNothing)
{
    manager.stopDucking();
    EXPECT_TRUE(calls().empty());
}

TEST_F(AudioDuckingManagerTest, MuteModeAsksForMute)
{
    manager.startDucking(AudioDuckingConfiguration(0.5f, true, 0.3));
    manager.stopDucking();
    EXPECT_EQ(calls(), (Calls{"mute", "restore"}));
}

// As with no output device: the duck is a no-op, its restore too, and the next duck tries again.
TEST_F(AudioDuckingManagerTest, NoSoundServerLeavesItNotDucking)
{
    fake->setReachable(false);
    const AudioDuckingConfiguration wanted(0.3f, false, 0.3);
    manager.startDucking(wanted);
    EXPECT_FALSE(manager.isDucking());
    EXPECT_EQ(manager.configuration(), wanted);
    manager.stopDucking();
    fake->setReachable(true);
    manager.startDucking(wanted);
    EXPECT_TRUE(manager.isDucking());
    EXPECT_EQ(calls(), (Calls{"duck 0.3", "duck 0.3"}));
}

TEST_F(AudioDuckingManagerTest, RequestsTakeEffectInCallOrderFromAnyThread)
{
    std::thread other([this] {
        for (int i = 0; i < 50; ++i) {
            manager.startDucking(AudioDuckingConfiguration::defaultValue());
            manager.stopDucking();
        }
    });
    other.join();
    Calls expected;
    for (int i = 0; i < 50; ++i)
        expected.insert(expected.end(), {"duck 0.5", "restore"});
    EXPECT_EQ(calls(), expected);
}

TEST_F(AudioDuckingManagerTest, LeftoversAreGivenBackBeforeTheFirstDuck)
{
    manager.restoreLeftoverDucking();
    manager.startDucking(AudioDuckingConfiguration::defaultValue());
    EXPECT_EQ(calls(), (Calls{"leftovers", "duck 0.5"}));
}

// The process's end gives the sound back (a plain duck would leave it lowered).
TEST_F(AudioDuckingManagerTest, QuitGivesBackWhatIsLowered)
{
    manager.startDucking(AudioDuckingConfiguration::defaultValue());
    fdn::testing::runTask(manager.restoreForQuit());
    EXPECT_FALSE(manager.isDucking());
    EXPECT_EQ(calls(), (Calls{"duck 0.5", "restore"}));
}

// The fake outlives the manager, which owns only this.
class Forwarding final : public Platform::OutputDucker
{
public:
    explicit Forwarding(Platform::OutputDucker& to) : m_to(to) {}
    bool duck(float level, bool mute) override { return m_to.duck(level, mute); }
    void restore() override { m_to.restore(); }
    void restoreLeftovers() override { m_to.restoreLeftovers(); }

private:
    Platform::OutputDucker& m_to;
};

TEST(AudioDuckingManagerLifetimeTest, DestroyingTheManagerGivesBackWhatIsLowered)
{
    Platform::FakeOutputDucker fake;
    {
        AudioDuckingManager manager([&](fdn::Executor&) { return std::make_unique<Forwarding>(fake); });
        manager.startDucking(AudioDuckingConfiguration::defaultValue());
    }
    EXPECT_EQ(fake.calls(), (Calls{"duck 0.5", "restore"}));
}

} // namespace
} // namespace AudioRecordingKit
