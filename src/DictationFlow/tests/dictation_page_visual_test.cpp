// The Dictation page in its states, light and dark, against reference screenshots.
#include "DictationFlow/dictation_flow.h"

#include "DictationFlow/tests/journal_services.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace DictationFlow;
using namespace DictationFlow::testing;
using VRLDesignKit::Appearance;

namespace {

QString name(const char* base, bool dark)
{
    return QString::fromLatin1(base) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

class DictationPageVisualTest : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        // A missing display is a failure, never a pass: these run under scripts/headless-desktop.
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
    }
    void TearDown() override { fdn::testing::runUntilIdle(); }

    // The page of a fresh flow prepared by `prepare`, in light and dark, compared as `base`.
    void expectPage(const char* base, const std::function<void(DictationFlow::DictationFlow&)>& prepare)
    {
        for (const bool dark : {false, true}) {
            appearance.setForcedDark(dark);
            QStringList journal;
            auto settings = std::make_shared<FakeSettingsService>(journal);
            settings->historyCount = 3;
            DictationFlow::DictationFlow flow({std::make_shared<FakeAudioService>(journal), settings, nullptr,
                                               std::make_shared<JournalAnalytics>(),
                                               std::make_shared<FakeStatsService>(journal)});
            auto view = VisualTesting::loadSnippet(appearance, "import QtQuick\nItem { width: 640; height: 960 }\n");
            ASSERT_NE(view, nullptr);
            std::unique_ptr<QQuickItem> page(flow.createMainPage(*view->engine()));
            ASSERT_NE(page, nullptr);
            page->setParentItem(view->rootObject());
            page->setSize({640, 960});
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

TEST_F(DictationPageVisualTest, FreshPage)
{
    expectPage("page_fresh", [](DictationFlow::DictationFlow& flow) {
        flow.settingsState()->setAvailableEngines({DictationEngine::vorelaCloud});
    });
}

TEST_F(DictationPageVisualTest, PageWithTotalsWarningAndEngines)
{
    expectPage("page_full", [](DictationFlow::DictationFlow& flow) {
        flow.updateHeroShortcuts({QStringLiteral("Ctrl"), QStringLiteral("Space")}, true);
        flow.state()->setTotalWords(12345);
        flow.state()->setTotalDurationSeconds(3725);
        auto state = flow.settingsState();
        state->setAvailableDevices({DictationAudioDevice{QStringLiteral("usb"), QStringLiteral("<img src=x>")}});
        state->setMicrophoneDeviceUID(QStringLiteral("usb"));
        state->setMicrophoneWarning(DictationMicrophoneWarning::mutedInputDevice);
        state->setEngine(DictationEngine::parakeetMultilingual);
        state->setHasCustomPillPosition(true);
        state->setSoundEffectsEnabled(true);
    });
}

TEST_F(DictationPageVisualTest, PageWhileDictatingWithAGoneMicrophone)
{
    expectPage("page_dictating", [](DictationFlow::DictationFlow& flow) {
        auto state = flow.settingsState();
        state->setMicrophoneDeviceUID(QStringLiteral("gone"));
        state->setIsDictationActive(true);
    });
}

TEST_F(DictationPageVisualTest, MicrophoneCheck)
{
    expectPage("page_mic_check", [](DictationFlow::DictationFlow& flow) {
        flow.settingsState()->setAvailableDevices(
            {DictationAudioDevice{QStringLiteral("usb"), QStringLiteral("USB Microphone")}});
        flow.mainPageViewModel().startMicCheck();
        flow.settingsState()->setAudioLevel(0.1f);
    });
}

} // namespace
