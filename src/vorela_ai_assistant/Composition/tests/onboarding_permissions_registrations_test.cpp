// The permissions step's microphone over a scripted sound server: only a source that is not a
// playback monitor counts, the open check keeps no stream, and the answer follows sources that
// come and go. Speech recognition counts as granted while the recognizer's model is installed.
#include "Composition/onboarding_permissions_registrations.h"

#include "Platform/AudioInput/fake_audio_input.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vorela;
using OnboardingFlow::PermissionAuthorization;
using Platform::AudioSourceInfo;

AudioSourceInfo source(std::uint32_t index, const char* name, bool monitor)
{
    AudioSourceInfo info;
    info.index = index;
    info.name = QString::fromLatin1(name);
    info.isMonitor = monitor;
    info.channels = 1; // a source of no channels is nobody's microphone
    return info;
}

class OnboardingMicrophoneAccessTest : public ::testing::Test
{
protected:
    PermissionAuthorization settled(SoundServerMicrophoneAccess& access)
    {
        access.sync();
        fdn::testing::runUntilIdle();
        return access.authorization();
    }

    std::shared_ptr<Platform::FakeAudioInput> server = std::make_shared<Platform::FakeAudioInput>();
};

TEST_F(OnboardingMicrophoneAccessTest, OnlyASourceThatIsNotAMonitorCountsAndTheCheckKeepsNothing)
{
    struct Case
    {
        std::vector<AudioSourceInfo> sources;
        std::optional<std::int32_t> refusal;
        bool opens;
    };
    const Case cases[] = {
        {{}, std::nullopt, false},
        {{source(1, "testsink.monitor", true)}, std::nullopt, false},
        {{source(1, "testsink.monitor", true), source(2, "testmic", false)}, std::nullopt, true},
        {{source(2, "testmic", false)}, -1, false},
    };
    for (const Case& c : cases) {
        server = std::make_shared<Platform::FakeAudioInput>();
        server->sourceList = c.sources;
        server->defaultSource = c.sources.empty() ? Platform::noAudioSource : c.sources.front().index;
        server->failNextOpen = c.refusal;
        SoundServerMicrophoneAccess access(server, server);
        const bool present = c.sources.size() > 1 || (c.sources.size() == 1 && !c.sources[0].isMonitor);
        EXPECT_EQ(settled(access), present ? PermissionAuthorization::authorized : PermissionAuthorization::denied);
        EXPECT_EQ(fdn::testing::runTask(access.requestAccess()), c.opens);
        EXPECT_EQ(access.authorization(),
                  c.opens ? PermissionAuthorization::authorized : PermissionAuthorization::denied);
        EXPECT_TRUE(server->openStreams().empty());
        EXPECT_EQ(server->openCount(), c.opens ? 1 : 0);
    }
}

TEST_F(OnboardingMicrophoneAccessTest, FollowsTheSourceGoingAwayAndComingBack)
{
    server->sourceList = {source(1, "testsink.monitor", true), source(2, "testmic", false)};
    server->defaultSource = 2;
    SoundServerMicrophoneAccess access(server, server);
    ASSERT_EQ(settled(access), PermissionAuthorization::authorized);

    server->removeSource(2);
    server->defaultSource = 1;
    server->emit({Platform::AudioInputEventKind::SourceRemoved, 2});
    EXPECT_EQ(settled(access), PermissionAuthorization::denied);

    server->putSource(source(3, "testmic", false));
    server->emit({Platform::AudioInputEventKind::SourceAdded, 3});
    EXPECT_EQ(settled(access), PermissionAuthorization::authorized);
}

TEST_F(OnboardingMicrophoneAccessTest, AServerThatCannotBeAskedGrantsNothing)
{
    server->listFailure = -1;
    SoundServerMicrophoneAccess access(server, server);
    EXPECT_EQ(settled(access), PermissionAuthorization::denied);
    EXPECT_FALSE(fdn::testing::runTask(access.requestAccess()));
}

TEST(OnboardingPrivacySettingsTest, OnlyTheMicrophoneHasAPanel)
{
    EXPECT_FALSE(DesktopPrivacySettings::desktopIds(OnboardingFlow::PrivacyPane::microphone).isEmpty());
    for (const auto pane : {OnboardingFlow::PrivacyPane::accessibility, OnboardingFlow::PrivacyPane::screenRecording,
                            OnboardingFlow::PrivacyPane::speechRecognition}) {
        EXPECT_TRUE(DesktopPrivacySettings::desktopIds(pane).isEmpty());
        EXPECT_FALSE(DesktopPrivacySettings().canOpen(pane));
    }
}

// A model folder as the package installs it, with `without` left out.
struct SpeechModelCase
{
    const char* without;
    OnboardingFlow::PermissionAuthorization expected;
};

class InstalledSpeechModelTest : public ::testing::TestWithParam<SpeechModelCase>
{
};

TEST_P(InstalledSpeechModelTest, GrantedOnlyWhileEveryPartOfTheModelIsThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Platform::SpeechRecognition::PocketSphinxModel model{dir.filePath(QStringLiteral("en-us")),
                                                               dir.filePath(QStringLiteral("en-us.lm.bin")),
                                                               dir.filePath(QStringLiteral("cmudict-en-us.dict"))};
    const QString without = QString::fromLatin1(GetParam().without);
    if (without != u"en-us") {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("en-us")));
    }
    for (const QString& file : {model.languageModel, model.dictionary}) {
        QFile part(file);
        if (without.isEmpty() || !file.endsWith(without)) {
            ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        }
    }
    InstalledSpeechModel speech(model);
    EXPECT_EQ(speech.authorization(), GetParam().expected);

    // Installed while the step runs: the next read has it.
    if (without == u"en-us") {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("en-us")));
        EXPECT_EQ(speech.authorization(), PermissionAuthorization::authorized);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, InstalledSpeechModelTest,
                         ::testing::Values(SpeechModelCase{"", PermissionAuthorization::authorized},
                                           SpeechModelCase{"en-us", PermissionAuthorization::restricted},
                                           SpeechModelCase{"en-us.lm.bin", PermissionAuthorization::restricted},
                                           SpeechModelCase{"cmudict-en-us.dict", PermissionAuthorization::restricted}));

} // namespace
