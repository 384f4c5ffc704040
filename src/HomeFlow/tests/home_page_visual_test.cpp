// The Home page over the view model doubles, light and dark, against reference screenshots: a
// history with every kind of row and row state (drawn without the effects module), selection
// mode with the bulk-delete question, an empty history with a paused banner and the update
// banner, and a live dictation.
#include "HomeFlow/home_page_model.h"
#include "HomeFlow/home_root_view.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQuickItem>
#include <QTest>

#include <functional>

namespace HomeFlow::testing {
namespace {

using VRLDesignKit::Appearance;

HomeDictationSession richDictation(int n, const QDateTime& startedAt, const QString& text, HomeTranscriptionState state,
                                   bool withAudio, const QString& app)
{
    HomeDictationSessionFields fields;
    fields.id = uuidOf(n);
    fields.startedAt = startedAt;
    fields.transcriptionText = text;
    fields.transcriptionState = state;
    fields.wordCount = 3;
    fields.insertionAppName = app;
    if (withAudio) {
        fields.audioFileURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/recording.wav"));
        fields.audioChunkURLs = {QUrl::fromLocalFile(QStringLiteral("/nonexistent/chunk-0.wav"))};
    }
    return HomeDictationSession(std::move(fields));
}

class HomePageVisualTest : public HomeViewModelTest
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        HomeViewModelTest::SetUp();
    }
    void TearDown() override { HomeViewModelTest::TearDown(); }

    // A fresh page over the history `fill` stores, changed by `prepare` once shown, light and
    // dark, compared as `base`.
    void expectPage(const char* base, const std::function<void()>& fill,
                    const std::function<void(QQuickItem&)>& prepare)
    {
        for (const bool dark : {false, true}) {
            appearance.setForcedDark(dark);
            timeline->dictationSessions.clear();
            timeline->ttsSessions.clear();
            fill();
            make();
            auto view = VisualTesting::loadSnippet(appearance, "import QtQuick\nItem { width: 760; height: 900 }\n");
            ASSERT_NE(view, nullptr);
            HomeRootViewOptions options;
            options.displayName = QStringLiteral("Ada Lovelace");
            options.prepare = [](HomePageModel& model) {
                model.now = [] { return QDateTime(QDate(2025, 3, 20), QTime(15, 0)); };
            };
            std::unique_ptr<QQuickItem> page(createHomeRootView(*view->engine(), *viewModel, updates, options));
            ASSERT_NE(page, nullptr);
            page->setParentItem(view->rootObject());
            page->setSize({760, 900});
            for (int i = 0; i < 3; ++i) {
                drain();
                QTest::qWait(20);
            }
            prepare(*page);
            for (int i = 0; i < 3; ++i) {
                drain();
                QTest::qWait(20);
            }
            VisualTesting::settle(*view);
            const QString name = QString::fromLatin1(base)
                + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(*view), name,
                                                        QStringLiteral(VORELA_REFERENCE_DIR),
                                                        QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
            page.reset();
            viewModel.reset();
            drain();
        }
    }

    std::shared_ptr<FakeHomeUpdateAvailability> updates = std::make_shared<FakeHomeUpdateAvailability>();
};

TEST_F(HomePageVisualTest, HistoryWithEveryKindOfRow)
{
    timeline->stats = HomeStats(1234, 56, 42, 42.5);
    expectPage(
        "page_history",
        [this] {
        timeline->dictationSessions = {
            richDictation(1, localTime(20, 12), QStringLiteral("Remember to send the slides before the meeting."),
                          HomeTranscriptionState::available, true, QStringLiteral("Mail")),
            richDictation(2, localTime(20, 11), QStringLiteral("   "), HomeTranscriptionState::emptyText, true,
                          QStringLiteral("Editor")),
            richDictation(3, localTime(20, 10), QString(), HomeTranscriptionState::failed, true,
                          QStringLiteral("Notes")),
            richDictation(4, localTime(20, 9), QStringLiteral("Retried words."), HomeTranscriptionState::available,
                          true, QStringLiteral("Chat")),
            richDictation(5, localTime(19, 18), QStringLiteral("A long dictation that goes on and on. ").repeated(12),
                          HomeTranscriptionState::available, false, QStringLiteral("Browser")),
        };
        timeline->ttsSessions = {listening(20, localTime(19, 17), QStringLiteral("Read from the article."))};
        },
        [this](QQuickItem&) {
        viewModel->sessionRowState().insertRetryFailed(uuidOf(3));
        viewModel->sessionRowState().insertRetryNoSpeech(uuidOf(4));
        viewModel->sessionRowState().insertRetrying(uuidOf(1));
    });
    // The long row's fade, the badges and the placeholders are drawn without shader effects: a
    // history leaves out the effects module and the shader tools it links, 8 MB once loaded.
    const QStringList loaded = VisualTesting::loadedEffectsLibraries();
    EXPECT_TRUE(loaded.isEmpty()) << loaded.join(QStringLiteral(", ")).toStdString();
}

TEST_F(HomePageVisualTest, SelectionModeAsksBeforeDeleting)
{
    expectPage(
        "page_selection", [this] { storeDictation(4); },
        [this](QQuickItem& page) {
        viewModel->toggleRowSelection(uuidText(uuidOf(1)));
        viewModel->toggleRowSelection(uuidText(uuidOf(3)));
        page.setProperty("isConfirmingBulkDelete", true);
        });
}

TEST_F(HomePageVisualTest, EmptyPausedHistoryUnderTheUpdateBanner)
{
    timeline->preferences = HomeHistorySavingPreferences{false, true};
    expectPage(
        "page_empty_paused", [] {},
        [this](QQuickItem&) {
        AppUI::AppUpdateAvailabilityState state;
        state.value = AppUI::AppUpdateAvailabilityState::Available{QStringLiteral("2.4.0")};
        updates->setBannerState(state);
        });
}

TEST_F(HomePageVisualTest, ACancelledLiveDictationAboveTheRows)
{
    expectPage(
        "page_live_dictation", [this] { storeDictation(2); },
        [this](QQuickItem&) {
        bridge->publish(ActiveDictationSnapshot{ActiveDictationPhase::cancelled(), QStringLiteral("Editor"),
                                                std::nullopt, QStringLiteral("words said before the cancel"),
                                                QStringLiteral("12:04"), ActiveDictationMode::handsFree});
        });
}

} // namespace
} // namespace HomeFlow::testing
