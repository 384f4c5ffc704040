// The listening page and its voice picker, light and dark, against reference screenshots.
#include "TextToSpeechFlow/text_to_speech_flow.h"
#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace TextToSpeechFlow;
using namespace TextToSpeechFlow::testing;
using VRLDesignKit::Appearance;

namespace {

QString name(const char* base, bool dark)
{
    return QString::fromLatin1(base) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

VoiceOption voice(const QString& id, const QString& name, const QString& language, const QString& locale)
{
    VoiceOption option;
    option.id = id;
    option.name = name;
    option.languageCode = language;
    option.localeDisplayName = locale;
    option.previewURL = QUrl(QStringLiteral("https://samples.example/") + id + QStringLiteral(".mp3"));
    return option;
}

void fillVoices(TextToSpeechSettingsState& state)
{
    VoiceOption featured = voice(QStringLiteral("ava"), QStringLiteral("Ava"), QStringLiteral("en"),
                                 QStringLiteral("English (United States)"));
    featured.hasVerifiedBadge = true;
    featured.supportsLocalVorela = true;
    VoiceOption cloud = voice(QStringLiteral("bruno"), QStringLiteral("<b>Bruno</b>"), QStringLiteral("en"),
                              QStringLiteral("English (United Kingdom)"));
    VoiceOption system = voice(QStringLiteral("espeak-ng:en"), QStringLiteral("eSpeak English"), QStringLiteral("en"),
                               QStringLiteral("English"));
    system.isSystemVoice = true;
    system.previewURL.reset();
    VoiceOption french = voice(QStringLiteral("lea"), QStringLiteral("L\u00E9a"), QStringLiteral("fr"),
                               QStringLiteral("French (France)"));
    french.supportsLocalVorela = true;
    state.setFeaturedVoices({featured});
    state.setDefaultVoices({featured, cloud, system, french});
    state.setSelectedVoiceId(QStringLiteral("lea"));
}

class TextToSpeechPageVisualTest : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override { fdn::testing::runUntilIdle(); }

    // The page of a fresh root prepared by `prepare`, light and dark, compared as `base`.
    void expectPage(const char* base, const std::function<void(TextToSpeechFlow::TextToSpeechFlow&)>& prepare)
    {
        for (const bool dark : {false, true}) {
            appearance.setForcedDark(dark);
            TextToSpeechFlow::TextToSpeechFlow::Options options;
            VoicePreviewPlayer::Environment preview;
            preview.fetch = [](QUrl, std::stop_token) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
            preview.output = [] { return std::make_shared<Platform::FakeAudioOutput>(); };
            preview.streamExecutor = &fdn::mainExecutor();
            options.previewEnvironment = std::move(preview);
            auto settings = std::make_shared<FakeSettingsService>();
            settings->count = 12;
            TextToSpeechFlow::TextToSpeechFlow flow(settings, std::make_shared<FakeShortcutService>(),
                                                    std::make_shared<FakeStatsService>(),
                                                    std::make_shared<FakeAnalytics>(), std::move(options));
            flow.mainPageViewModel()->now = [] { return QDateTime(QDate(2026, 8, 1), QTime(12, 0), Qt::UTC); };
            auto view = VisualTesting::loadSnippet(appearance, "import QtQuick\nItem { width: 720; height: 1100 }\n");
            ASSERT_NE(view, nullptr);
            std::unique_ptr<QQuickItem> page(flow.makeRootView(*view->engine()));
            ASSERT_NE(page, nullptr);
            page->setParentItem(view->rootObject());
            page->setSize({720, 1100});
            prepare(flow);
            for (int i = 0; i < 3; ++i) {
                fdn::testing::runUntilIdle();
                QTest::qWait(20);
            }
            VisualTesting::settle(*view);
            EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(*view), name(base, dark),
                                                        QStringLiteral(VORELA_REFERENCE_DIR),
                                                        QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
            page.reset();
            fdn::testing::runUntilIdle();
        }
    }
};

TEST_F(TextToSpeechPageVisualTest, FreshPage)
{
    expectPage("page_fresh", [](TextToSpeechFlow::TextToSpeechFlow&) {});
}

TEST_F(TextToSpeechPageVisualTest, PageWithTotalsVoiceAndCount)
{
    expectPage("page_full", [](TextToSpeechFlow::TextToSpeechFlow& flow) {
        fillVoices(*flow.settingsState());
        ShortcutsKit::ShortcutSetting play = ShortcutsKit::ShortcutSetting::empty();
        play.keyCombo = ShortcutsKit::KeyCombo::make(38, 0x100);
        flow.settingsState()->setPlayShortcut(play);
        flow.settingsState()->setCurrentSpeed(1.15F);
        flow.settingsState()->setShowMiniPlayer(true);
        flow.settingsState()->setHideMiniPlayer(false);
        flow.statsState()->setTotalWords(12345);
        flow.statsState()->setTotalWallClockSeconds(3725);
    });
}

TEST_F(TextToSpeechPageVisualTest, PickerUnderTheOnDeviceEngine)
{
    expectPage("picker_on_device", [](TextToSpeechFlow::TextToSpeechFlow& flow) {
        fillVoices(*flow.settingsState());
        flow.settingsState()->setTtsEngine(TTSEngine::localML);
        flow.settingsState()->raiseVoicePickerOpenRequestID();
    });
}

} // namespace
