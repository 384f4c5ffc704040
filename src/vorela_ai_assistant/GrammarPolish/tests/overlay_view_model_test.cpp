#include "GrammarPolish/grammar_polish_overlay_view_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

namespace vorela::grammarpolish {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::unique_ptr<GrammarPolishOverlayViewModel> fresh()
{
    return std::make_unique<GrammarPolishOverlayViewModel>(QStringList{QStringLiteral("en-US")});
}

TEST(OverlayViewModel, AFreshInstanceShowsTheLoadingSizeOfACardWithoutText)
{
    const auto model = fresh();
    EXPECT_EQ(model->presentation(), GrammarPolishPresentation::chevron);
    EXPECT_EQ(model->selectedMode(), GrammarPolishMode::improve);
    EXPECT_EQ(model->header(), GrammarPolishKit::GrammarPolishModes::header(GrammarPolishMode::improve));
    EXPECT_DOUBLE_EQ(model->chevronMorphProgress(), 1);
    EXPECT_DOUBLE_EQ(model->chevronHeight(), 18);
    EXPECT_DOUBLE_EQ(model->railHeight(), 18);
    EXPECT_TRUE(model->errorAllowsRetry());
    EXPECT_FALSE(model->isNoChange());
    EXPECT_DOUBLE_EQ(model->textAreaHeight(), 80);
    EXPECT_EQ(model->preferredCardSize(), QSizeF(550, 222));
    EXPECT_EQ(model->skeletonLineCount(), 4);
    EXPECT_FALSE(model->isRetryDisabled());
    EXPECT_FALSE(model->isRewriteDisabled());
}

TEST(OverlayViewModel, TheTranslationLanguageFollowsThePreferredLanguages)
{
    using GrammarPolishKit::GrammarPolishTranslationLanguage;
    EXPECT_EQ(
        GrammarPolishOverlayViewModel({QStringLiteral("xx"), QStringLiteral("de-AT")}).selectedTranslationLanguage(),
        GrammarPolishTranslationLanguage::german);
    EXPECT_EQ(GrammarPolishOverlayViewModel(QStringList{}).selectedTranslationLanguage(),
              GrammarPolishTranslationLanguage::englishAmerican);
}

// One row per state of the text area: the inputs, then the derived sizes and switches.
struct SizeCase
{
    const char* name;
    bool loading = false;
    std::optional<QString> error{};
    bool allowsRetry = true;
    QString source = QStringLiteral("Teh cat sat.");
    QString suggestion = QStringLiteral("The cat sat.");
    std::optional<bool> verdict{};
    std::optional<double> measured{};
    double floor = 0;
    std::optional<double> estimate{};
    bool instruction = false;
    // Expected.
    bool noChange = false;
    std::optional<double> measuredArea{};
    double area = 0;
    double cardHeight = 0;
    int skeletonLines = 0;
    bool retryDisabled = false;
    bool rewriteDisabled = false;
};

TEST(OverlayViewModel, DerivedSizesAndSwitchesFollowTheirInputs)
{
    const QString same = QStringLiteral("Fine as it is.");
    const SizeCase cases[] = {
        {.name = "suggestion, nothing measured", .area = 80, .cardHeight = 222, .skeletonLines = 4},
        {.name = "suggestion measured 150",
         .measured = 150,
         .measuredArea = 150,
         .area = 150,
         .cardHeight = 292,
         .skeletonLines = 5},
        {.name = "measured 400 caps at 320",
         .measured = 400,
         .measuredArea = 320,
         .area = 320,
         .cardHeight = 462,
         .skeletonLines = 5},
        {.name = "measured 10 rises to 24",
         .measured = 10,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 166,
         .skeletonLines = 1},
        {.name = "measured NaN gives 24",
         .measured = nan,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 166,
         .skeletonLines = 1},
        {.name = "measured -5 gives 24",
         .measured = -5,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 166,
         .skeletonLines = 1},
        {.name = "measured infinity gives 320",
         .measured = inf,
         .measuredArea = 320,
         .area = 320,
         .cardHeight = 462,
         .skeletonLines = 5},
        {.name = "estimate NaN gives 24", .estimate = nan, .area = 24, .cardHeight = 166, .skeletonLines = 1},
        {.name = "estimate 57", .estimate = 57, .area = 57, .cardHeight = 199, .skeletonLines = 2},
        {.name = "loading after a measurement keeps it",
         .loading = true,
         .measured = 150,
         .area = 150,
         .cardHeight = 292,
         .skeletonLines = 5,
         .retryDisabled = true,
         .rewriteDisabled = true},
        {.name = "loading with a floor",
         .loading = true,
         .floor = 120,
         .area = 120,
         .cardHeight = 262,
         .skeletonLines = 5,
         .retryDisabled = true,
         .rewriteDisabled = true},
        {.name = "floor 300 over measured 100",
         .measured = 100,
         .floor = 300,
         .measuredArea = 100,
         .area = 100,
         .cardHeight = 442,
         .skeletonLines = 5},
        {.name = "error whatever was measured",
         .error = QStringLiteral("x"),
         .measured = 200,
         .measuredArea = 80,
         .area = 80,
         .cardHeight = 222,
         .skeletonLines = 4},
        {.name = "error without retry",
         .error = QStringLiteral("x"),
         .allowsRetry = false,
         .measuredArea = 80,
         .area = 80,
         .cardHeight = 222,
         .skeletonLines = 4,
         .retryDisabled = true,
         .rewriteDisabled = true},
        {.name = "error with loading",
         .loading = true,
         .error = QStringLiteral("x"),
         .area = 80,
         .cardHeight = 222,
         .skeletonLines = 4,
         .retryDisabled = true,
         .rewriteDisabled = true},
        {.name = "no change, nothing measured",
         .source = same,
         .suggestion = same + QStringLiteral("  "),
         .noChange = true,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 134,
         .skeletonLines = 1,
         .retryDisabled = true},
        {.name = "no change measured 40",
         .source = same,
         .suggestion = same,
         .measured = 40,
         .noChange = true,
         .measuredArea = 40,
         .area = 40,
         .cardHeight = 150,
         .skeletonLines = 2,
         .retryDisabled = true},
        {.name = "service says unchanged",
         .verdict = true,
         .noChange = true,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 134,
         .skeletonLines = 1,
         .retryDisabled = true},
        {.name = "service says changed, texts equal",
         .source = same,
         .suggestion = same,
         .verdict = false,
         .noChange = true,
         .measuredArea = 24,
         .area = 24,
         .cardHeight = 134,
         .skeletonLines = 1,
         .retryDisabled = true},
        {.name = "empty source is never no change",
         .source = QString(),
         .suggestion = QString(),
         .area = 80,
         .cardHeight = 222,
         .skeletonLines = 4},
        {.name = "instruction bar adds 52", .instruction = true, .area = 80, .cardHeight = 274, .skeletonLines = 4},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = fresh();
        model->setSourceText(c.source);
        model->setSuggestionText(c.suggestion);
        model->setIsLoading(c.loading);
        model->setErrorMessage(c.error);
        model->setErrorAllowsRetry(c.allowsRetry);
        model->setServerVerdictUnchanged(c.verdict);
        model->setMeasuredContentHeight(c.measured);
        model->setStickyTextAreaFloor(c.floor);
        model->setEstimatedTextAreaHeight(c.estimate);
        model->setIsCustomInstructionVisible(c.instruction);
        EXPECT_EQ(model->isNoChange(), c.noChange);
        EXPECT_EQ(model->measuredTextAreaHeight(), c.measuredArea);
        EXPECT_DOUBLE_EQ(model->textAreaHeight(), c.area);
        EXPECT_EQ(model->preferredCardSize(), QSizeF(550, c.cardHeight));
        EXPECT_EQ(model->skeletonLineCount(), c.skeletonLines);
        EXPECT_EQ(model->isRetryDisabled(), c.retryDisabled);
        EXPECT_EQ(model->isRewriteDisabled(), c.rewriteDisabled);
    }
}

TEST(OverlayViewModel, TheStickyFloorOnlyRisesToAMeasuredHeight)
{
    const auto model = fresh();
    model->setSourceText(QStringLiteral("a b"));
    model->setSuggestionText(QStringLiteral("a c"));
    QSignalSpy floor(model.get(), &GrammarPolishOverlayViewModel::stickyTextAreaFloorChanged);
    model->raiseStickyTextAreaFloor();
    EXPECT_DOUBLE_EQ(model->stickyTextAreaFloor(), 0); // nothing measured
    model->setMeasuredContentHeight(150);
    model->raiseStickyTextAreaFloor();
    EXPECT_DOUBLE_EQ(model->stickyTextAreaFloor(), 150);
    model->setMeasuredContentHeight(90);
    model->raiseStickyTextAreaFloor();
    EXPECT_DOUBLE_EQ(model->stickyTextAreaFloor(), 150);
    EXPECT_DOUBLE_EQ(model->textAreaHeight(), 90);
    EXPECT_DOUBLE_EQ(model->preferredCardSize().height(), 142 + 150);
    model->setIsLoading(true);
    model->setMeasuredContentHeight(300);
    model->raiseStickyTextAreaFloor();
    EXPECT_DOUBLE_EQ(model->stickyTextAreaFloor(), 150);
    EXPECT_EQ(floor.count(), 1);
}

// A header of two lines makes the card one line taller, says so once, and a line again shrinks it.
TEST(OverlayViewModel, AHeaderOfSeveralLinesMakesTheCardTallerByThem)
{
    const auto model = fresh();
    model->setSourceText(QStringLiteral("a b"));
    model->setSuggestionText(QStringLiteral("a c"));
    model->setMeasuredContentHeight(60);
    int changes = 0;
    model->assign(&GrammarPolishOverlayViewModel::Callbacks::onHeaderHeightChanged,
                  std::function<void()>([&] { ++changes; }));
    const double oneLine = model->preferredCardSize().height();
    model->headerHeightMeasured(20);
    EXPECT_EQ(changes, 0);
    model->headerHeightMeasured(40);
    model->headerHeightMeasured(40.4);
    EXPECT_DOUBLE_EQ(model->preferredCardSize().height(), oneLine + 20);
    EXPECT_EQ(changes, 1);
    model->headerHeightMeasured(17);
    EXPECT_DOUBLE_EQ(model->preferredCardSize().height(), oneLine) << "a line lower than the row is the row";
    EXPECT_EQ(changes, 2);
}

TEST(OverlayViewModel, EqualWritesAreSilentAndDerivedValuesNotifyWithTheirInputs)
{
    const auto model = fresh();
    QSignalSpy suggestion(model.get(), &GrammarPolishOverlayViewModel::suggestionTextChanged);
    QSignalSpy derived(model.get(), &GrammarPolishOverlayViewModel::derivedChanged);
    QSignalSpy header(model.get(), &GrammarPolishOverlayViewModel::headerChanged);
    QSignalSpy progress(model.get(), &GrammarPolishOverlayViewModel::chevronMorphProgressChanged);
    QSignalSpy measured(model.get(), &GrammarPolishOverlayViewModel::measuredContentHeightChanged);
    QSignalSpy error(model.get(), &GrammarPolishOverlayViewModel::errorMessageChanged);

    model->setSuggestionText(QStringLiteral("caf\u00E9"));
    model->setSuggestionText(QStringLiteral("caf\u00E9"));
    // Canonically equivalent: stored, not announced.
    model->setSuggestionText(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(suggestion.count(), 1);
    EXPECT_EQ(derived.count(), 1);
    EXPECT_EQ(model->suggestionText(), QStringLiteral("cafe\u0301"));

    model->setHeader(model->header());
    EXPECT_EQ(header.count(), 0);

    model->setChevronMorphProgress(1);
    model->setChevronMorphProgress(nan);
    model->setChevronMorphProgress(nan);
    EXPECT_EQ(progress.count(), 2);

    model->setMeasuredContentHeight(std::nullopt);
    model->setMeasuredContentHeight(40);
    model->setMeasuredContentHeight(40);
    model->setMeasuredContentHeight(std::nullopt);
    EXPECT_EQ(measured.count(), 2);

    model->setErrorMessage(std::nullopt);
    model->setErrorMessage(QString());
    model->setErrorMessage(QString());
    EXPECT_EQ(error.count(), 1);
    EXPECT_TRUE(model->hasError());
}

// The card's body follows isNoChange and shownText, and a body's measured height comes back as
// derivedChanged while the body is still being laid out: both notify only when they turn, and
// isNoChange reads its new value already when its input's own signal fires.
TEST(OverlayViewModel, NoChangeAndShownTextNotifyOnlyWhenTheyTurn)
{
    const auto model = fresh();
    QSignalSpy turns(model.get(), &GrammarPolishOverlayViewModel::isNoChangeChanged);
    QSignalSpy shown(model.get(), &GrammarPolishOverlayViewModel::shownTextChanged);
    QList<bool> seenOnLoading;
    QObject::connect(model.get(), &GrammarPolishOverlayViewModel::isLoadingChanged, model.get(),
                     [&] { seenOnLoading << model->isNoChange(); });

    model->setSourceText(QStringLiteral("Teh cat."));
    model->setSuggestionText(QStringLiteral("The cat."));
    model->setMeasuredContentHeight(40);
    model->setStickyTextAreaFloor(40);
    EXPECT_EQ(turns.count(), 0) << "derivedChanged alone leaves it quiet";
    EXPECT_EQ(shown.count(), 2);
    model->setSourceText(QStringLiteral("Teh cat!"));
    EXPECT_EQ(shown.count(), 2) << "the suggestion is shown, not the source";
    model->setSuggestionText(QStringLiteral("Teh cat!"));
    EXPECT_TRUE(model->isNoChange());
    EXPECT_EQ(turns.count(), 1);
    EXPECT_EQ(shown.count(), 3);
    model->setIsLoading(true);
    model->setSuggestionText(QStringLiteral("The cat."));
    model->setServerVerdictUnchanged(true);
    EXPECT_EQ(turns.count(), 2) << "loading hides it whatever the texts say";
    model->setIsLoading(false);
    EXPECT_EQ(turns.count(), 3) << "the server's verdict shows once loading ends";
    model->setErrorMessage(QStringLiteral("Busy."));
    EXPECT_EQ(turns.count(), 4);
    EXPECT_EQ(seenOnLoading, (QList<bool>{false, true}));
}

TEST(OverlayViewModel, EveryViewActionRunsItsCallbackOnceAndNothingWhenUnset)
{
    const auto model = fresh();
    QStringList calls;
    // Unset: all no-ops.
    model->chevronTapped();
    model->modeTapped(1);
    model->disableSelected(true);
    model->submitCustomInstruction();

    QSignalSpy assigned(model.get(), &GrammarPolishOverlayViewModel::callbacksChanged);
    using C = GrammarPolishOverlayViewModel::Callbacks;
    model->assign(&C::onChevronTapped, std::function<void()>([&] { calls << "chevron"; }));
    model->assign(&C::onChevronTapped, std::function<void()>([&] { calls << "chevron"; }));
    model->assign(&C::onChevronHoverChanged,
                  std::function<void(bool)>([&](bool on) { calls << (on ? "hover on" : "hover off"); }));
    model->assign(&C::onModeTapped, std::function<void(GrammarPolishMode)>([&](GrammarPolishMode m) {
        calls << QStringLiteral("mode %1").arg(int(m));
    }));
    model->assign(&C::onTranslationLanguageChanged,
                  std::function<void(GrammarPolishTranslationLanguage)>(
                      [&](GrammarPolishTranslationLanguage l) { calls << QStringLiteral("language %1").arg(int(l)); }));
    model->assign(&C::onContentHeightMeasured,
                  std::function<void(double)>([&](double h) { calls << QStringLiteral("height %1").arg(h); }));
    model->assign(&C::onDisableSelected, std::function<void(GrammarPolishDisableKind)>([&](GrammarPolishDisableKind k) {
        calls << (k == GrammarPolishDisableKind::allSessions ? "all" : "hour");
    }));
    int index = 0;
    for (auto slot : {&C::onRegenerateTapped, &C::onCopyTapped, &C::onReviseTapped, &C::onCustomInstructionClosed,
                      &C::onCustomInstructionFocusGained, &C::onAcceptTapped, &C::onDismissTapped,
                      &C::onPowerButtonTapped, &C::onLogoTapped, &C::onDisableMenuCancel}) {
        const QString name = QStringLiteral("plain %1").arg(index++);
        model->assign(slot, std::function<void()>([&calls, name] { calls << name; }));
    }
    EXPECT_EQ(assigned.count(), 17);

    model->chevronTapped();
    model->chevronHoverChanged(true);
    model->chevronHoverChanged(false);
    model->modeTapped(3);
    model->modeTapped(5); // out of range
    model->modeTapped(-1);
    model->translationLanguageChosen(18);
    model->translationLanguageChosen(19);
    model->contentHeightMeasured(61.5);
    model->disableSelected(false);
    model->disableSelected(true);
    EXPECT_EQ(calls,
              QStringList({"chevron", "hover on", "hover off", "mode 3", "language 18", "height 61.5", "hour", "all"}));
    calls.clear();
    model->regenerateTapped();
    model->copyTapped();
    model->reviseTapped();
    model->customInstructionClosed();
    model->customInstructionFocusGained();
    model->acceptTapped();
    model->dismissTapped();
    model->powerButtonTapped();
    model->logoTapped();
    model->disableMenuCancelled();
    QStringList inOrder;
    for (int i = 0; i < 10; ++i)
        inOrder << QStringLiteral("plain %1").arg(i);
    EXPECT_EQ(calls, inOrder);
}

TEST(OverlayViewModel, TheInstructionIsSubmittedAsTypedOnlyWhenNotBlankAndNotLoading)
{
    struct Case
    {
        QString typed;
        bool loading;
        bool submits;
    };
    for (const Case& c :
         {Case{QStringLiteral("  make it warmer \n"), false, true}, Case{QStringLiteral(" \n\t\u00A0"), false, false},
          Case{QString(), false, false}, Case{QStringLiteral("shorter"), true, false}}) {
        SCOPED_TRACE(c.typed.toStdString());
        const auto model = fresh();
        QStringList submitted;
        model->assign(&GrammarPolishOverlayViewModel::Callbacks::onCustomInstructionSubmitted,
                      std::function<void(const QString&)>([&](const QString& text) { submitted << text; }));
        model->setCustomInstructionText(c.typed);
        model->setIsLoading(c.loading);
        EXPECT_EQ(model->canSubmitCustomInstruction(), c.submits);
        model->submitCustomInstruction();
        EXPECT_EQ(submitted, c.submits ? QStringList{c.typed} : QStringList{});
    }
}

TEST(OverlayViewModel, ACallbackMayReplaceItselfWhileItRuns)
{
    const auto model = fresh();
    int first = 0;
    int second = 0;
    using C = GrammarPolishOverlayViewModel::Callbacks;
    model->assign(&C::onCopyTapped, std::function<void()>([&] {
        ++first;
        model->assign(&C::onCopyTapped, std::function<void()>([&] { ++second; }));
    }));
    model->copyTapped();
    model->copyTapped();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(OverlayViewModel, CopyableTextIsTheTrimmedSuggestionElseTheSource)
{
    struct Case
    {
        QString suggestion;
        QString source;
        std::optional<QString> expected;
    };
    for (const Case& c :
         {Case{QStringLiteral(" Better. "), QStringLiteral("Good."), QStringLiteral("Better.")},
          Case{QString(), QStringLiteral(" \nword\n "), QStringLiteral("word")},
          Case{QStringLiteral(" "), QStringLiteral("source"), std::nullopt}, Case{QString(), QString(), std::nullopt},
          Case{QStringLiteral("<b>&amp;</b> \u05E9\u05DC\u05D5\u05DD"), QString(),
               QStringLiteral("<b>&amp;</b> \u05E9\u05DC\u05D5\u05DD")}}) {
        EXPECT_EQ(grammarPolishCopyableText(c.suggestion, c.source), c.expected) << c.suggestion.toStdString();
    }
}

} // namespace
} // namespace vorela::grammarpolish
