#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_language_menu.h"
#include "Foundation/testing/desktop.h"
#include "GrammarPolish/grammar_polish_overlay_factory.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_palette.h"
#include "GrammarPolish/grammar_polish_panel.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"

#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using C = GrammarPolishOverlayViewModel::Callbacks;

// Every QML warning while a panel loads or runs is a failure.
class QmlWarnings
{
public:
    QmlWarnings() { previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings() { qInstallMessageHandler(previous); }
    static inline QStringList seen;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen << message;
    }
    QtMessageHandler previous = nullptr;
};

// By the visual tree: Repeater delegates are not QObject children.
QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem* find(GrammarPolishPanel& panel, const QString& name)
{
    return findIn(panel.rootObject(), name);
}

void click(GrammarPolishPanel& panel, QQuickItem* item)
{
    ASSERT_TRUE(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, centre.toPoint());
}

std::unique_ptr<GrammarPolishPanel> shownCard(GrammarPolishOverlayViewModel& model,
                                              std::shared_ptr<QQmlEngine> engine = AppUI::testing::sharedPanelEngine())
{
    auto panel = std::make_unique<GrammarPolishPanel>(GrammarPolishSurface::card, model, std::move(engine));
    panel->resize(model.preferredCardSize().toSize());
    panel->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    QCoreApplication::processEvents();
    return panel;
}

TEST(GrammarPolishPanel, EverySurfaceFloatsWithoutFocusAndNeverBecomesMain)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    for (const GrammarPolishSurface surface :
         {GrammarPolishSurface::card, GrammarPolishSurface::chevron, GrammarPolishSurface::handoffChevron,
          GrammarPolishSurface::disableMenu}) {
        SCOPED_TRACE(int(surface));
        GrammarPolishPanel panel(surface, model, AppUI::testing::sharedPanelEngine());
        ASSERT_TRUE(panel.rootObject()) << panel.errors().size();
        const Qt::WindowFlags flags = panel.flags();
        for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                          Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint})
            EXPECT_TRUE(flags.testFlag(flag)) << flag;
        EXPECT_EQ(panel.color(), QColor(Qt::transparent));
        EXPECT_FALSE(panel.canBecomeKeyWindow());
        EXPECT_FALSE(panel.canBecomeMainWindow());
        panel.setAllowsKey(true);
        EXPECT_TRUE(panel.canBecomeKeyWindow());
        EXPECT_FALSE(panel.canBecomeMainWindow());
        // Raised without a click into the field: nothing is taken.
        EXPECT_FALSE(panel.holdsKeyboard());
        EXPECT_TRUE(panel.flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    }
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();
}

// Without a compositing manager a panel's clear pixels would be black: each surface's window is
// only its visible plates, and the whole window again once a compositor runs.
TEST(GrammarPolishPanel, WithoutACompositingManagerEachSurfaceIsCutToItsPlates)
{
    Platform::FakeCompositorWatch watch(false);
    Platform::FakeWindowShaper shaper;
    GrammarPolishOverlayFactory factory(
        AppUI::PanelForm::Services{&watch, &shaper, nullptr, AppUI::testing::panelEngine()});
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setSourceText(QStringLiteral("Teh meeting moved."));
    model.setSuggestionText(QStringLiteral("The meeting moved."));
    model.setIsLoading(false);
    model.setChevronMorphProgress(1);
    struct Case
    {
        GrammarPolishSurface surface;
        QSize size;
        QPoint inside;
    };
    const Case cases[] = {
        {GrammarPolishSurface::chevron, QSize(20, 18), QPoint(10, 9)},
        {GrammarPolishSurface::card, model.preferredCardSize().toSize(), QPoint(275, 40)},
        {GrammarPolishSurface::disableMenu, QSize(), QPoint(112, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.surface));
        auto panel = factory.makePanel(c.surface, model);
        if (c.size.isValid())
            panel->resize(c.size);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        ASSERT_TRUE(fdn::testing::eventually([&] {
            const std::optional<QRegion> form = shaper.form(*panel);
            return form && form->contains(c.inside);
        })) << "the plate is in the window";
        const QRegion form = *shaper.form(*panel);
        EXPECT_FALSE(form.contains(QPoint(0, 0))) << "a rounded corner is not";
        EXPECT_FALSE(form.contains(QPoint(panel->width() - 1, panel->height() - 1)));
        watch.setCompositing(true);
        EXPECT_EQ(shaper.form(*panel), std::nullopt);
        watch.setCompositing(false);
    }
}

TEST(GrammarPolishPanel, TheFactorysSurfacesAreBuiltInTheFormsOneEngineWhichOutlivesThem)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    const AppUI::PanelForm::Services forms = AppUI::testing::enginePanelForms();
    GrammarPolishOverlayFactory factory(forms);
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setSourceText(QStringLiteral("Teh meeting moved."));
    model.setSuggestionText(QStringLiteral("The meeting moved."));
    model.setIsLoading(false);
    int accepted = 0;
    model.assign(&C::onAcceptTapped, std::function<void()>([&] { ++accepted; }));

    auto chevron = factory.makePanel(GrammarPolishSurface::chevron, model);
    chevron->resize(24, 24);
    chevron->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chevron.get()));
    auto card = factory.makePanel(GrammarPolishSurface::card, model);
    ASSERT_TRUE(card->rootObject());
    EXPECT_EQ(card->engine(), chevron->engine());
    EXPECT_EQ(card->engine(), forms.engine);
    card->resize(model.preferredCardSize().toSize());
    card->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(card.get()));
    QCoreApplication::processEvents();

    // The chevron goes first: the card keeps working over the engine it shares.
    const QPointer<QQmlEngine> engine = card->engine();
    chevron.reset();
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(fdn::testing::eventually([&] { return bool(find(*card, QStringLiteral("grammar.polish.insert"))); }));
    click(*card, find(*card, QStringLiteral("grammar.polish.insert")));
    EXPECT_EQ(accepted, 1);
    card.reset();
    // No engine of its own that a later panel would have to make, which waits for a loader
    // thread that may never start (out of processes).
    EXPECT_TRUE(engine);
    auto later = factory.makePanel(GrammarPolishSurface::disableMenu, model);
    EXPECT_TRUE(later->rootObject());
    EXPECT_EQ(later->engine(), forms.engine);
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();
}

TEST(GrammarPolishPanel, FlipsMirrorAcrossThePrimaryScreenHeight)
{
    EXPECT_EQ(flippedRect(QRectF(10, 20, 300, 40), 900), QRectF(10, 840, 300, 40));
    EXPECT_EQ(flippedRect(flippedRect(QRectF(10, 20, 300, 40), 900), 900), QRectF(10, 20, 300, 40));
    EXPECT_EQ(flippedPoint(QPointF(100, 50), 1080), QPointF(100, 1030));
    EXPECT_EQ(flippedPoint(QPointF(5, 7), 0), QPointF(5, -7));
    EXPECT_EQ(primaryScreenHeight(), QGuiApplication::primaryScreen()->geometry().height());
}

TEST(GrammarPolishPanel, TheCardReportsEveryActionThroughTheModel)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setSourceText(QStringLiteral("Teh cat sat."));
    model.setSuggestionText(QStringLiteral("The cat sat."));
    QStringList calls;
    model.assign(&C::onAcceptTapped, std::function<void()>([&] { calls << "accept"; }));
    model.assign(&C::onReviseTapped, std::function<void()>([&] { calls << "revise"; }));
    model.assign(&C::onCopyTapped, std::function<void()>([&] { calls << "copy"; }));
    model.assign(&C::onRegenerateTapped, std::function<void()>([&] { calls << "retry"; }));
    model.assign(&C::onPowerButtonTapped, std::function<void()>([&] { calls << "power"; }));
    model.assign(&C::onLogoTapped, std::function<void()>([&] { calls << "logo"; }));
    model.assign(&C::onModeTapped, std::function<void(GrammarPolishMode)>([&](GrammarPolishMode mode) {
        calls << QStringLiteral("mode %1").arg(int(mode));
    }));
    std::vector<double> heights;
    model.assign(&C::onContentHeightMeasured, std::function<void(double)>([&](double h) {
        heights.push_back(h);
        model.setMeasuredContentHeight(h);
    }));
    const auto panel = shownCard(model);
    ASSERT_FALSE(heights.empty()) << "the diff's height is reported";
    EXPECT_GT(heights.back(), 10);
    ASSERT_TRUE(fdn::testing::eventually([&] { return bool(find(*panel, QStringLiteral("grammar.polish.insert"))); }));
    for (const char* name : {"insert", "rewrite", "copy", "retry", "disableMenu", "logo", "mode.rephrase"})
        click(*panel, find(*panel, QStringLiteral("grammar.polish.") + QLatin1String(name)));
    EXPECT_EQ(calls.join(QLatin1Char(',')), QStringLiteral("accept,revise,copy,retry,power,logo,mode 1"));

    // The copy button's symbol cross-fades to the check mark and its name follows.
    model.setShowsCopiedConfirmation(true);
    QQuickItem* copy = find(*panel, QStringLiteral("grammar.polish.copy"));
    ASSERT_TRUE(copy);
    const auto glyphOf = [](QQuickItem* button) {
        QStringList texts;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            const QString text = item->property("text").toString();
            if (item != button && item->isVisible() && !text.isEmpty())
                texts << text;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(button);
        return texts.join(QLatin1Char(','));
    };
    fdn::testing::eventually([&] { return glyphOf(copy) == QStringLiteral("\u2713"); });
    ASSERT_EQ(glyphOf(copy), QStringLiteral("\u2713"));
    EXPECT_EQ(copy->property("text").toString(), QStringLiteral("Copied"));
    model.setShowsCopiedConfirmation(false);
    fdn::testing::eventually([&] { return glyphOf(copy) == QStringLiteral("\u2750"); });
    ASSERT_EQ(glyphOf(copy), QStringLiteral("\u2750"));

    // Loading: the actions that need a suggestion are inert.
    calls.clear();
    model.setIsLoading(true);
    QCoreApplication::processEvents();
    for (const char* name : {"insert", "rewrite", "copy", "retry"})
        click(*panel, find(*panel, QStringLiteral("grammar.polish.") + QLatin1String(name)));
    EXPECT_EQ(calls.join(QLatin1Char(',')), QString());
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();
}

// A measured body's height goes back into the model at once, as the controller takes it, while
// the card is re-opened over its last suggestion and walks through every body.
TEST(GrammarPolishPanel, ACardsWholeRunMeasuresItsBodiesWithoutABindingLoop)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setPresentation(GrammarPolishPresentation::popover);
    // The diff wraps and the source alone does not, so each text has a height of its own.
    const QString source = QStringLiteral("Teh cat sat on teh mat.");
    const QString suggestion = QStringLiteral(
        "The cat sat on the mat, and then it slept there for the whole of a long and sunny afternoon "
        "while the dog kept watch by the door.");
    model.setSourceText(source);
    model.setSuggestionText(suggestion);
    model.setServerVerdictUnchanged(false);
    int reports = 0;
    model.assign(&C::onContentHeightMeasured, std::function<void(double)>([&](double h) {
        ++reports;
        model.setMeasuredContentHeight(h);
        model.raiseStickyTextAreaFloor();
    }));
    const auto panel = shownCard(model);
    const auto shows = [&](const char* body) { return find(*panel, QLatin1String(body)) != nullptr; };
    ASSERT_TRUE(fdn::testing::eventually([&] { return bool(shows("diffSuggestion")); }));

    // Opened again: the source stands in for the suggestion until the service answers.
    model.setMeasuredContentHeight(std::nullopt);
    model.setStickyTextAreaFloor(0);
    model.setServerVerdictUnchanged(std::nullopt);
    model.setSuggestionText(source);
    EXPECT_TRUE(shows("noChange"));
    model.setIsLoading(true);
    EXPECT_TRUE(shows("skeleton"));
    model.setSuggestionText(suggestion);
    model.setServerVerdictUnchanged(false);
    model.setIsLoading(false);
    EXPECT_TRUE(shows("diffSuggestion"));
    model.setSelectedMode(GrammarPolishMode::translate);
    EXPECT_TRUE(shows("plainSuggestion"));
    model.setErrorMessage(QStringLiteral("The service is busy."));
    EXPECT_TRUE(shows("errorText"));
    model.setErrorMessage(std::nullopt);
    model.setServerVerdictUnchanged(true);
    EXPECT_TRUE(shows("noChange"));
    QCoreApplication::processEvents();
    EXPECT_GE(reports, 4) << "each measured body reports its height";
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();
}

TEST(GrammarPolishPanel, TheKeyboardIsTakenOnlyAfterAClickIntoTheField)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setIsCustomInstructionVisible(true);
    QStringList submitted;
    model.assign(&C::onCustomInstructionSubmitted,
                 std::function<void(const QString&)>([&](const QString& text) { submitted << text; }));
    const auto panel = shownCard(model);
    QSignalSpy taken(panel.get(), &GrammarPolishPanel::keyboardTaken);
    QSignalSpy returned(panel.get(), &GrammarPolishPanel::keyboardReturned);
    QQuickItem* field = find(*panel, QStringLiteral("grammar.polish.customInstruction.field"));
    ASSERT_TRUE(field);
    click(*panel, field);
    EXPECT_FALSE(panel->holdsKeyboard()) << "not while allowsKey is down";
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    panel->setAllowsKey(true);
    click(*panel, field);
    EXPECT_TRUE(panel->holdsKeyboard());
    EXPECT_FALSE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    model.setCustomInstructionText(QStringLiteral(" warmer "));
    QCoreApplication::processEvents();
    QTest::keyClick(panel.get(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{QStringLiteral(" warmer ")});
    EXPECT_FALSE(panel->holdsKeyboard()) << "submit hands the keyboard back";
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    click(*panel, field);
    EXPECT_TRUE(panel->holdsKeyboard());
    panel->setAllowsKey(false);
    EXPECT_FALSE(panel->holdsKeyboard()) << "lowering allowsKey hands it back";
    EXPECT_EQ(taken.count(), 2);
    EXPECT_EQ(returned.count(), 2);
}

TEST(GrammarPolishPanel, ReleasedWhileAnimatingLeavesNoStaleCallbackBehind)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    int hovers = 0;
    model.assign(&C::onChevronHoverChanged, std::function<void(bool)>([&](bool) { ++hovers; }));
    {
        VRLDesignKit::Appearance appearance;
        auto engine = std::make_shared<QQmlEngine>();
        VRLDesignKit::setEngineAppearance(*engine, appearance);
        auto chevron = std::make_unique<GrammarPolishPanel>(GrammarPolishSurface::chevron, model, engine);
        auto card = shownCard(model, engine);
        chevron->resize(20, 18);
        chevron->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(chevron.get()));
        model.setAnimatesChevronMorph(true);
        model.setChevronMorphProgress(0);
        model.setIsCustomInstructionVisible(true);
        model.setIsLoading(true);
        appearance.setForcedDark(true);
        QTest::qWait(30);
        // From here on nothing may reach the model from the released views.
        hovers = 0;
        chevron.reset();
        appearance.setForcedDark(false);
        card.reset();
    }
    model.setChevronMorphProgress(1);
    model.setIsLoading(false);
    model.setIsCustomInstructionVisible(false);
    QTest::qWait(400);
    EXPECT_EQ(hovers, 0);
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();
}

std::unique_ptr<QQuickItem> skeleton(QQmlEngine& engine, int lineCount, const char* patterns)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Vorela.GrammarPolish\n"
                                     "GrammarPolishSkeletonText { width: 516; lineCount: %1; linePatterns: %2 }")
                          .arg(lineCount)
                          .arg(QLatin1String(patterns))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
}

QList<QQuickItem*> named(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            found << child;
    }
    return found;
}

TEST(Skeleton, RowsTakeTheirPatternsInTurnAndGreenBarsFallOnDiagonals)
{
    QmlWarnings warnings;
    QmlWarnings::seen.clear();
    QQmlEngine engine;
    const auto item = skeleton(engine, 4, "[[10, 20, 30, 40, 50], [11, 21, 31, 41, 51]]");
    ASSERT_TRUE(item);
    const QList<QQuickItem*> rows = named(item.get(), QStringLiteral("skeletonRow"));
    ASSERT_EQ(rows.size(), 4);
    const QColor green = paletteColor(PaletteEntry::successGreen, VRLDesignKit::engineAppearance(engine).name());
    for (int r = 0; r < 4; ++r) {
        const QList<QQuickItem*> bars = named(rows[r], QStringLiteral("skeletonBar"));
        ASSERT_EQ(bars.size(), 5) << r;
        for (int b = 0; b < 5; ++b) {
            EXPECT_DOUBLE_EQ(bars[b]->width(), (r % 2 == 0 ? 10 : 11) + 10 * b) << r << "," << b;
            const bool isGreen = bars[b]->property("color").value<QColor>() == green;
            EXPECT_EQ(isGreen, (r + b) % 5 == 0) << r << "," << b;
        }
    }
    EXPECT_TRUE(named(skeleton(engine, 0, "[[10]]").get(), QStringLiteral("skeletonRow")).isEmpty());
    const auto emptyPattern = skeleton(engine, 1, "[[]]");
    const QList<QQuickItem*> emptyRows = named(emptyPattern.get(), QStringLiteral("skeletonRow"));
    ASSERT_EQ(emptyRows.size(), 1) << "an empty pattern still takes its row";
    EXPECT_TRUE(QmlWarnings::seen.isEmpty()) << QmlWarnings::seen.join(QLatin1Char('\n')).toStdString();

    for (const auto& [count, patterns] : {std::pair{-1, "[[10]]"}, std::pair{2, "[]"}}) {
        QmlWarnings::seen.clear();
        const auto refused = skeleton(engine, count, patterns);
        EXPECT_TRUE(named(refused.get(), QStringLiteral("skeletonRow")).isEmpty());
        EXPECT_TRUE(QmlWarnings::seen.join(QLatin1Char('\n')).contains(QStringLiteral("skeleton refused"))) << count;
    }
}

TEST(LanguageMenu, NineteenCheckableLanguagesWithTheSelectedOneChecked)
{
    using GrammarPolishKit::GrammarPolishTranslationLanguage;
    std::vector<GrammarPolishTranslationLanguage> chosen;
    const auto menu = makeLanguageMenu(GrammarPolishTranslationLanguage::polish,
                                       [&](GrammarPolishTranslationLanguage l) { chosen.push_back(l); });
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 19);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Chinese (Simplified)"));
    EXPECT_EQ(actions.last()->text(), QStringLiteral("Ukrainian"));
    int checked = 0;
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_TRUE(actions[i]->isCheckable());
        EXPECT_EQ(actions[i]->data().toInt(), i);
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        checked += actions[i]->isChecked() ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(actions[10]->isChecked());
    actions[5]->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], GrammarPolishTranslationLanguage::german);
    EXPECT_TRUE(actions[10]->isChecked()) << "the check mark waits for the model";
    const LanguageChosen record = [&](GrammarPolishTranslationLanguage l) { chosen.push_back(l); };
    languageMenuItemChosen(19, record);
    languageMenuItemChosen(-1, record);
    EXPECT_EQ(chosen.size(), 1u);
}

TEST(LanguageMenu, TheLabelOpensTheMenuAboveItselfOnlyWhenEnabled)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setSelectedMode(GrammarPolishMode::translate);
    model.setSourceText(QStringLiteral("Hallo"));
    model.setSuggestionText(QStringLiteral("Hello"));
    std::vector<int> chosen;
    model.assign(&C::onTranslationLanguageChanged,
                 std::function<void(GrammarPolishTranslationLanguage)>(
                     [&](GrammarPolishTranslationLanguage l) { chosen.push_back(int(l)); }));
    const auto panel = shownCard(model);
    QQuickItem* label = find(*panel, QStringLiteral("grammar.polish.languageMenu"));
    ASSERT_TRUE(label);
    model.setIsLoading(true);
    QCoreApplication::processEvents();
    click(*panel, label);
    EXPECT_FALSE(GrammarPolishLanguageMenuOpener::openMenu()) << "disabled while loading";
    model.setIsLoading(false);
    QCoreApplication::processEvents();
    QTest::mousePress(panel.get(), Qt::LeftButton, {},
                      label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
    QMenu* menu = GrammarPolishLanguageMenuOpener::openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(languageMenuOrigin(*label), label->mapToGlobal(QPointF(0, -4)));
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    menu->actions()[0]->trigger();
    EXPECT_EQ(chosen, std::vector<int>{0});
    menu->close();
    QTest::mouseRelease(panel.get(), Qt::LeftButton);
}

} // namespace
} // namespace vorela::grammarpolish
