// The permissions step's microphone over a scripted sound server: only a source that is not a
// playback monitor counts, the open check keeps no stream, and the answer follows sources that
// come and go. Speech recognition counts as granted while the recognizer's model is installed.
// Allow Access turns the desktop's accessibility on and shows the guide only when it stays off.
#include "Composition/onboarding_permissions_registrations.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "PermissionAssistant/permission_assistant.h"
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

// The desktop's switch: on at the next recheck after a request, when the desktop lets it.
class SwitchTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(granted);
        continuation.finish();
        return std::move(stream);
    }
    void requestTrust() override
    {
        ++requests;
        requested = true;
    }
    void recheck() override { granted = granted || (requested && turnsOn); }
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    bool turnsOn = true;
    bool granted = false;
    bool requested = false;
    int requests = 0;
};

class GuidePresenter final : public PermissionPresenting
{
public:
    void present(PermissionType permission, const QString& source) override { shown.emplace_back(permission, source); }
    std::vector<std::pair<PermissionType, QString>> shown;
};

TEST(GuidedAccessibilityRequest, AllowAccessTurnsTheSwitchOnAndShowsTheGuideOnlyWhenItStaysOff)
{
    struct Case
    {
        const char* name;
        bool onBefore;
        bool turnsOn;
        int requests;
        bool guideShown;
    };
    const std::vector<Case> cases{
        {"the desktop turns it on", false, true, 1, false},
        {"the desktop leaves it off", false, false, 1, true},
        {"on already", true, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fdn::FakeClock clock;
        const auto trust = std::make_shared<SwitchTrust>();
        trust->granted = c.onBefore;
        trust->turnsOn = c.turnsOn;
        const auto guide = std::make_shared<GuidePresenter>();
        const auto request = std::make_shared<GuidedAccessibilityRequest>(guide, trust, clock);
        request->presentAccessibilityRequest(std::nullopt, QStringLiteral("onboarding"));
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(guide->shown.empty()) << "the guide showed before the switch had its chance";
        clock.advance(GuidedAccessibilityRequest::switchWait);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(trust->requests, c.requests);
        EXPECT_EQ(trust->granted, c.onBefore || c.turnsOn);
        EXPECT_EQ(guide->shown.size(), c.guideShown ? 1u : 0u);
        if (c.guideShown && !guide->shown.empty()) {
            EXPECT_EQ(guide->shown[0], std::make_pair(PermissionType::accessibility, QStringLiteral("onboarding")));
        }
    }
}

} // namespace
