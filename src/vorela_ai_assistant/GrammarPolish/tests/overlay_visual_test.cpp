// How every surface of the overlay looks, light and dark, drawn in its own floating panel as
// the controller will show it: the card in each of its states, the chevron along its morph with
// and without reduced motion, and the disable menu; with the sizes of their item trees.
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace vorela::grammarpolish {
namespace {

using VRLDesignKit::Appearance;
using C = GrammarPolishOverlayViewModel::Callbacks;

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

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

class OverlayVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        if (!VisualTesting::canRun())
            GTEST_SKIP() << "no display";
        warnings.clear();
        previous = qInstallMessageHandler(recordWarning);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }

    // An engine for a panel, following the fixture's appearance.
    std::shared_ptr<QQmlEngine> followingEngine()
    {
        auto engine = std::make_shared<QQmlEngine>();
        VRLDesignKit::setEngineAppearance(*engine, appearance);
        return engine;
    }

    // A card panel sized as the controller sizes it: to the model's card size, again after each
    // measured height.
    std::unique_ptr<GrammarPolishPanel> showCard(GrammarPolishOverlayViewModel& model)
    {
        model.assign(&C::onContentHeightMeasured,
                     std::function<void(double)>([&model](double h) { model.setMeasuredContentHeight(h); }));
        auto panel = std::make_unique<GrammarPolishPanel>(GrammarPolishSurface::card, model, followingEngine());
        GrammarPolishPanel* raw = panel.get();
        QObject::connect(&model, &GrammarPolishOverlayViewModel::derivedChanged, raw,
                         [raw, &model] { raw->resize(model.preferredCardSize().toSize()); });
        panel->resize(model.preferredCardSize().toSize());
        panel->setPosition(0, 0);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        VisualTesting::settle(*panel);
        return panel;
    }

    QtMessageHandler previous = nullptr;
};

struct CardState
{
    const char* name;
    std::function<void(GrammarPolishOverlayViewModel&)> write;
};

const QString source = QStringLiteral(
    "Teh meeting is moved to thursday, we will discuss the the budget <b>and</b> plans.");
const QString rewrite = QStringLiteral(
    "The meeting has moved to Thursday; we will discuss the budget <b>and</b> plans.");

TEST_F(OverlayVisual, EveryCardState)
{
    const CardState states[] =
        {
            {"skeleton",
             [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(source);
        m.setIsLoading(true);
             }},
            {"diff_deletions",
             [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(source);
        m.setSuggestionText(rewrite);
             }},
                    {"diff_no_deletions",
                     [](GrammarPolishOverlayViewModel& m) {
        m.setSelectedMode(GrammarPolishMode::rephrase);
        m.setHeader(QStringLiteral("Rephrased <i>&amp;</i>"));
        m.setSourceText(QStringLiteral("Cafe\u0301 \u05E9\u05DC\u05D5\u05DD is open &amp; busy"));
        m.setSuggestionText(
            QStringLiteral("The cafe\u0301 \u05E9\u05DC\u05D5\u05DD is open &amp; very busy <img src=x>"));
                     }},
        {"plain_translate",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSelectedMode(GrammarPolishMode::translate);
        m.setHeader(QStringLiteral("Translate to German"));
        m.setSelectedTranslationLanguage(GrammarPolishTranslationLanguage::german);
        m.setSourceText(QStringLiteral("The meeting moved to Thursday."));
        m.setSuggestionText(QStringLiteral("Das Treffen wurde auf Donnerstag verschoben. <b>x</b>"));
         }},
        {"no_change",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(QStringLiteral("All good."));
        m.setSuggestionText(QStringLiteral("All good."));
         }},
        {"no_change_translate",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSelectedMode(GrammarPolishMode::translate);
        m.setSourceText(QStringLiteral("Guten Tag."));
        m.setSuggestionText(QStringLiteral("Guten Tag."));
        m.setServerVerdictUnchanged(true);
         }},
        {"error_retry",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(source);
        m.setErrorMessage(QStringLiteral("Couldn't reach the service. <a href=x>Try again</a>."));
         }},
        {"error_no_retry",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(source);
        m.setErrorMessage(QStringLiteral("This selection is too long. Select up to 8000 characters."));
        m.setErrorAllowsRetry(false);
         }},
        {"instruction_bar",
         [](GrammarPolishOverlayViewModel& m) {
        m.setSourceText(source);
        m.setSuggestionText(rewrite);
        m.setIsCustomInstructionVisible(true);
        m.setCustomInstructionText(QStringLiteral("make it warmer"));
         }},
        };
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const CardState& state : states) {
            SCOPED_TRACE(state.name);
            GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
            model.setPresentation(GrammarPolishPresentation::popover);
            state.write(model);
            const auto panel = showCard(model);
            VisualTesting::settle(*panel);
            QQuickItem* card = findIn(panel->rootObject(), QStringLiteral("grammar.polish.popover"));
            ASSERT_TRUE(card);
            QQuickItem* area = findIn(panel->rootObject(), QStringLiteral("textArea"));
            ASSERT_TRUE(area);
            // The item tree follows the model's sizes.
            EXPECT_EQ(panel->size(), model.preferredCardSize().toSize());
            EXPECT_DOUBLE_EQ(area->height(), model.textAreaFrameHeight());
            EXPECT_DOUBLE_EQ(area->width(), 516);
            EXPECT_DOUBLE_EQ(card->width(), 550);
            const QString name = QStringLiteral("grammar_polish_card_%1_%2")
                                     .arg(QLatin1String(state.name),
                                          dark ? QStringLiteral("dark") : QStringLiteral("light"));
            EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(*panel), name,
                                                        QStringLiteral(VORELA_REFERENCE_DIR),
                                                        QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        }
    }
}

// An Insert that wrote nothing comes back with a header naming the words it would change, longer
// than a line of the card: shown whole on its lines, the card taller by them, the body and the
// footer below them as tall as before.
TEST_F(OverlayVisual, ARefusalsHeaderShowsWholeOnItsLines)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setPresentation(GrammarPolishPresentation::popover);
    model.setSourceText(source);
    model.setSuggestionText(rewrite);
    model.setHeader(QStringLiteral("Improved"));
    const auto panel = showCard(model);
    VisualTesting::settle(*panel);
    const double oneLineCard = model.preferredCardSize().height();
    model.setHeader(QStringLiteral("Inserting would change \u201Cdocumantation pages\u201D and lose its link or "
                                   "formatting. Copy it instead."));
    model.setInsertRefused(true);
    VisualTesting::settle(*panel);
    QQuickItem* header = findIn(panel->rootObject(), QStringLiteral("cardHeader"));
    QQuickItem* area = findIn(panel->rootObject(), QStringLiteral("textArea"));
    ASSERT_TRUE(header && area);
    EXPECT_FALSE(header->property("truncated").toBool()) << "the header is cut off";
    EXPECT_GE(header->property("lineCount").toInt(), 2);
    EXPECT_LE(header->mapToItem(area->parentItem(), QPointF(0, header->height())).y(), area->y())
        << "the header runs into the body";
    EXPECT_GT(model.preferredCardSize().height(), oneLineCard) << "the card did not grow by the header's lines";
    EXPECT_EQ(panel->size(), model.preferredCardSize().toSize());
    EXPECT_DOUBLE_EQ(area->height(), model.textAreaFrameHeight());
}

TEST_F(OverlayVisual, TheChevronAlongItsMorph)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const bool reduced : {false, true}) {
            VRLDesignKit::DesktopAppearance desktop;
            desktop.animationsEnabled = !reduced;
            appearance.setDesktop(desktop);
            for (const double progress : {0.0, 0.5, 0.76, 1.0}) {
                SCOPED_TRACE(testing::Message() << progress << (reduced ? " reduced" : "") << (dark ? " dark" : ""));
                GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
                model.setRailHeight(40);
                model.setChevronMorphProgress(progress);
                GrammarPolishPanel panel(GrammarPolishSurface::chevron, model, followingEngine());
                panel.resize(20, 40);
                panel.setPosition(0, 0);
                panel.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
                VisualTesting::settle(panel);
                QQuickItem* glyph = findIn(panel.rootObject(), QStringLiteral("chevronGlyph"));
                ASSERT_TRUE(glyph);
                EXPECT_DOUBLE_EQ(glyph->width(), 18);
                EXPECT_DOUBLE_EQ(glyph->height(), 40);
                const QString name = QStringLiteral("grammar_polish_chevron_%1%2_%3")
                                         .arg(QString::number(int(progress * 100)),
                                              reduced ? QStringLiteral("_reduced") : QString(),
                                              dark ? QStringLiteral("dark") : QStringLiteral("light"));
                EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(panel), name,
                                                            QStringLiteral(VORELA_REFERENCE_DIR),
                                                            QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
            }
        }
    }
}

TEST_F(OverlayVisual, TheDisableMenu)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
        GrammarPolishPanel panel(GrammarPolishSurface::disableMenu, model, followingEngine());
        panel.setPosition(0, 0);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        VisualTesting::settle(panel);
        EXPECT_EQ(panel.width(), 224);
        QQuickItem* card = findIn(panel.rootObject(), QStringLiteral("grammar.polish.disableMenu.card"));
        ASSERT_TRUE(card);
        EXPECT_DOUBLE_EQ(card->width(), 200);
        EXPECT_TRUE(VisualTesting::matchesReference(VisualTesting::grab(panel),
                                                    dark ? QStringLiteral("grammar_polish_disable_menu_dark")
                                                         : QStringLiteral("grammar_polish_disable_menu_light"),
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
    }
}

} // namespace
} // namespace vorela::grammarpolish
