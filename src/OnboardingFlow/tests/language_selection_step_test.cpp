// The dictation language screen's model: the restore of stored lists, the choice, its summary,
// the dropdown's rows and heights, and continue with its save, retries and answers.
#include "OnboardingFlow/Screens/language_selection_step.h"
#include "OnboardingFlow/onboarding_node_view_builder.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_setup_services.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using Model = OnboardingLanguageSelectionNodeViewModel;

class LanguageSelectionTest : public fdn::testing::FakeClockTest
{
protected:
    std::unique_ptr<Model> make()
    {
        auto model = std::make_unique<Model>(
            service,
            OnboardingAnalyticsContext{analytics, QStringLiteral("language"), QStringLiteral("language_selection"), {}},
            [this](NodeFinishResult result) { finishes.push_back(result); });
        fdn::testing::runUntilIdle(clock);
        return model;
    }
    QStringList buttons() const
    {
        QStringList names;
        for (const auto& event : analytics->events)
            names << event.properties.value(QStringLiteral("button_name"));
        return names;
    }

    std::shared_ptr<ScriptedLanguageService> service = std::make_shared<ScriptedLanguageService>();
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::vector<NodeFinishResult> finishes;
};

TEST_F(LanguageSelectionTest, StoredListsRestoreCleanedAndSummarised)
{
    struct Case
    {
        const char* name;
        std::optional<OnboardingLanguageSelection> stored;
        QStringList codes;
        QString summary;
    };
    const Case cases[] = {
        {"never saved: English",
         OnboardingLanguageSelection::unset(),
         {QStringLiteral("en")},
         QStringLiteral("1 language selected")},
        {"saved empty: automatic", OnboardingLanguageSelection::storedCodes({}), {}, QStringLiteral("Auto-detect")},
        {"blanks, case, repeats",
         OnboardingLanguageSelection::storedCodes(
             {QStringLiteral(" DE "), QString(), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("\t\n")}),
         {QStringLiteral("de"), QStringLiteral("fr")},
         QStringLiteral("2 languages selected")},
        {"unknown codes kept, not counted",
         OnboardingLanguageSelection::storedCodes({QStringLiteral("xx"), QStringLiteral("Klingon")}),
         {QStringLiteral("xx"), QStringLiteral("klingon")},
         QStringLiteral("0 languages selected")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->loadAnswers = {c.stored};
        auto model = make();
        EXPECT_TRUE(model->isSelectionReady());
        EXPECT_EQ(model->selectedCodes(), c.codes);
        EXPECT_EQ(model->selectionSummary(), c.summary);
    }
}

TEST_F(LanguageSelectionTest, WithoutAnAnswerTheScreenStaysLoadingAndIgnoresChoices)
{
    service->loadAnswers = {std::nullopt};
    auto model = make();
    EXPECT_FALSE(model->isSelectionReady());
    EXPECT_EQ(model->selectionSummary(), QStringLiteral("Loading languages…"));
    model->openDropdown();
    model->toggleLanguage(QStringLiteral("de"));
    model->chooseAutoDetect();
    EXPECT_FALSE(model->isDropdownOpen());
    EXPECT_TRUE(model->selectedCodes().isEmpty());
    EXPECT_FALSE(model->showsAutoDetectRow());

    // Continue tries once more, then gives up quietly.
    model->saveAndContinue();
    EXPECT_TRUE(model->isSavingSelection());
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->loads, 2);
    EXPECT_FALSE(model->isSavingSelection());
    EXPECT_TRUE(analytics->events.empty());
    EXPECT_TRUE(service->saves.isEmpty());
    EXPECT_TRUE(finishes.empty());

    // A later answer lets the next continue save.
    service->loadAnswers = {OnboardingLanguageSelection::storedCodes({QStringLiteral("ja")})};
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(finishes[0].updatedPersonalization->dictationLanguageCodes, QStringList{QStringLiteral("ja")});
}

TEST_F(LanguageSelectionTest, TogglesAppendRemoveTheFirstAndEmptyMeansAutomatic)
{
    service->loadAnswers = {OnboardingLanguageSelection::storedCodes({QStringLiteral("en")})};
    auto model = make();
    QSignalSpy changed(model.get(), &Model::selectedCodesChanged);
    model->toggleLanguage(QStringLiteral("de"));
    model->toggleLanguage(QStringLiteral("fr"));
    EXPECT_EQ(model->selectedCodes(), (QStringList{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr")}));
    model->toggleLanguage(QStringLiteral("de"));
    EXPECT_EQ(model->selectedCodes(), (QStringList{QStringLiteral("en"), QStringLiteral("fr")}));
    model->toggleLanguage(QStringLiteral("en"));
    model->toggleLanguage(QStringLiteral("fr"));
    EXPECT_TRUE(model->selectedCodes().isEmpty());
    EXPECT_TRUE(model->isAutoDetectSelected());
    EXPECT_EQ(model->selectionSummary(), QStringLiteral("Auto-detect"));
    EXPECT_EQ(changed.count(), 5);

    // Only the first of a repeated code goes.
    model->setSelectedCodes({QStringLiteral("it"), QStringLiteral("es"), QStringLiteral("it")});
    model->toggleLanguage(QStringLiteral("it"));
    EXPECT_EQ(model->selectedCodes(), (QStringList{QStringLiteral("es"), QStringLiteral("it")}));
    // The chips: catalogue entries in choice order, unknown codes left out.
    model->setSelectedCodes({QStringLiteral("fr"), QStringLiteral("zz"), QStringLiteral("de")});
    const QVariantList chips = model->selectedOptions();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0].toMap().value(QStringLiteral("name")), QStringLiteral("French"));
    EXPECT_EQ(chips[1].toMap().value(QStringLiteral("nativeName")), QStringLiteral("Deutsch"));

    model->chooseAutoDetect();
    EXPECT_TRUE(model->selectedCodes().isEmpty());
}

TEST_F(LanguageSelectionTest, TheDropdownOpensOnceClearsItsQueryAndCountsOnConfirm)
{
    auto model = make();
    model->setQuery(QStringLiteral("left over"));
    model->openDropdown();
    model->openDropdown();
    EXPECT_TRUE(model->isDropdownOpen());
    EXPECT_TRUE(model->query().isEmpty());
    model->setSelectedCodes({QStringLiteral("de"), QStringLiteral("xx"), QStringLiteral("fr")});
    model->setQuery(QStringLiteral("ger"));
    model->confirmDropdown();
    EXPECT_FALSE(model->isDropdownOpen());
    EXPECT_TRUE(model->query().isEmpty());
    // Confirming a closed dropdown still counts.
    model->confirmDropdown();
    // Closing without confirming sends nothing.
    model->openDropdown();
    model->setQuery(QStringLiteral("x"));
    model->closeDropdown();
    EXPECT_TRUE(model->query().isEmpty());
    EXPECT_EQ(buttons(),
              (QStringList{QStringLiteral("language_dropdown"), QStringLiteral("language_confirm"),
                           QStringLiteral("language_confirm"), QStringLiteral("language_dropdown")}));
    EXPECT_EQ(analytics->events[1].name, QStringLiteral("Onboarding Button Clicked"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("language_count")), QStringLiteral("2"));
    EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("screen_type")),
              QStringLiteral("language_selection"));
}

TEST_F(LanguageSelectionTest, TheDropdownRowsFollowTheQuery)
{
    auto model = make();
    struct Case
    {
        QString query;
        bool searching;
        bool autoRow;
        qsizetype results;
        bool empty;
        double height;
    };
    const Case cases[] = {
        {QString(), false, true, 28, false, 212},
        {QStringLiteral("   \t"), false, true, 28, false, 212},
        {QStringLiteral("\n"), true, true, 28, false, 212},
        {QStringLiteral("DEUTSCH"), true, false, 1, false, 52},
        {QStringLiteral("ESPANOL"), true, false, 1, false, 52},
        {QStringLiteral("auto"), true, true, 0, false, 52},
        {QStringLiteral("qqq"), true, false, 0, true, 56},
        // Codes are not searched: Chinese is "zh", and no name holds those letters.
        {QStringLiteral("zh"), true, false, 0, true, 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        model->setQuery(c.query);
        EXPECT_EQ(model->isSearching(), c.searching);
        EXPECT_EQ(model->showsAutoDetectRow(), c.autoRow);
        EXPECT_EQ(model->results().size(), c.results);
        EXPECT_EQ(model->showsEmptyMessage(), c.empty);
        EXPECT_EQ(model->listHeight(), c.height);
    }
    // Two catalogue languages chosen: the confirm row follows without the gap.
    model->setQuery(QString());
    model->setSelectedCodes({QStringLiteral("de"), QStringLiteral("fr")});
    EXPECT_TRUE(model->showsConfirmRow());
    EXPECT_EQ(model->listHeight(), 204);
    for (const QVariant& row : model->results()) {
        const QVariantMap values = row.toMap();
        const QString code = values.value(QStringLiteral("code")).toString();
        EXPECT_EQ(values.value(QStringLiteral("selected")).toBool(),
                  code == QLatin1String("de") || code == QLatin1String("fr"))
            << code.toStdString();
    }
    model->setSelectedCodes({QStringLiteral("de"), QStringLiteral("xx")});
    EXPECT_FALSE(model->showsConfirmRow());
}

TEST_F(LanguageSelectionTest, ContinueSavesTheCodesAsChosenAndFinishesWithThemOnly)
{
    service->loadAnswers = {OnboardingLanguageSelection::storedCodes({QStringLiteral("en")})};
    auto model = make();
    model->toggleLanguage(QStringLiteral("xx"));
    service->saveGate = fdn::OneShot<bool>();
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    // Saving: a second continue, toggles and opening are ignored; confirming is not.
    model->saveAndContinue();
    model->toggleLanguage(QStringLiteral("de"));
    model->openDropdown();
    model->confirmDropdown();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isSavingSelection());
    service->saveGate->resolve(true);
    fdn::testing::runUntilIdle(clock);

    EXPECT_FALSE(model->isSavingSelection());
    EXPECT_EQ(service->saves, (QList<QStringList>{{QStringLiteral("en"), QStringLiteral("xx")}}));
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_FALSE(finishes[0].overrideNextNodeID);
    const UserPersonalizationModel& answers = *finishes[0].updatedPersonalization;
    EXPECT_EQ(answers.dictationLanguageCodes, (QStringList{QStringLiteral("en"), QStringLiteral("xx")}));
    EXPECT_FALSE(answers.selectedVoiceID);
    EXPECT_TRUE(answers.selectedUseCases.isEmpty());
    EXPECT_EQ(buttons(), (QStringList{QStringLiteral("continue"), QStringLiteral("language_confirm")}));
    EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("language_count")), QStringLiteral("1"));
}

TEST_F(LanguageSelectionTest, AFailedSaveStaysOnTheScreenForAnotherTry)
{
    auto model = make();
    service->saveAnswer = false;
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(finishes.empty());
    EXPECT_FALSE(model->isSavingSelection());
    service->saveAnswer = true;
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(finishes.size(), 1);
    EXPECT_EQ(service->saves.size(), 2);
}

TEST_F(LanguageSelectionTest, ContinueDuringTheFirstRestoreWaitsAndSavesTheRestoredChoice)
{
    service->loadAnswers = {OnboardingLanguageSelection::storedCodes({QStringLiteral("pl")})};
    service->loadGate = fdn::OneShot<bool>();
    auto model = make();
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->saves.isEmpty());
    service->loadGate->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->loads, 1);
    EXPECT_EQ(service->saves, (QList<QStringList>{{QStringLiteral("pl")}}));
    EXPECT_EQ(finishes.size(), 1);
}

TEST_F(LanguageSelectionTest, AModelGoneBeforeItsRestoreAnswersIsLeftAlone)
{
    service->loadGate = fdn::OneShot<bool>();
    auto model = make();
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    model.reset();
    service->loadGate->resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(finishes.empty());
    EXPECT_TRUE(service->saves.isEmpty());
}

TEST_F(LanguageSelectionTest, TheBuilderMakesTheScreenOnTheNoOpServiceWhenNoneIsGiven)
{
    OnboardingNodeViewBuilder::Services services;
    services.clock = &clock;
    services.analyticsService = analytics;
    OnboardingNodeViewBuilder builder(services);
    ScreenNode node;
    node.identifier = QStringLiteral("language");
    node.screenType = ScreenNodeType::languageSelection;
    auto view = builder.makeNodeView(
        node, [this](NodeFinishResult result) { finishes.push_back(result); }, [] {}, {}, false);
    EXPECT_EQ(view->viewType(), QStringLiteral("OnboardingLanguageSelectionNodeView"));
    EXPECT_TRUE(view->hasBack());
    auto* model = qobject_cast<Model*>(view->viewModel());
    ASSERT_TRUE(model);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->isSelectionReady());
    EXPECT_TRUE(model->selectedCodes().isEmpty());
    model->saveAndContinue();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(finishes.size(), 1);
    EXPECT_EQ(finishes[0].updatedPersonalization->dictationLanguageCodes, QStringList());
}

} // namespace
