#include "DictationFlow/pill_toast_panel.h"

#include "DictationFlow/dictation_flow_strings.h"

#include "AppUI/testing/panel_forms.h"
#include "Foundation/testing/run.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>

#include <cmath>
#include <functional>
#include <QTest>
#include <gtest/gtest.h>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;

TEST(PillToastTruncatingTitleTest, SplitsTheFormatAroundTheWord)
{
    struct Case
    {
        const char* format;
        const char* prefix;
        const char* suffix;
    };
    const Case cases[] = {
        {"Added \u201c%@\u201d to dictionary", "Added \u201c", "\u201d to dictionary"},
        {"Added to dictionary", "Added to dictionary", ""},
        {"%@ first, %@ second", "", " first, "},
        {"%@", "", ""},
    };
    for (const Case& c : cases) {
        const auto title = PillToastTruncatingTitle::fromFormat(QString::fromUtf8(c.format), QStringLiteral("kubectl"),
                                                                200);
        EXPECT_EQ(title.prefix, QString::fromUtf8(c.prefix)) << c.format;
        EXPECT_EQ(title.suffix, QString::fromUtf8(c.suffix)) << c.format;
        EXPECT_EQ(title.word, QStringLiteral("kubectl"));
        EXPECT_EQ(title.wordMaxWidth, 200);
    }
}

TEST(ToastOriginTest, BottomCentreOfTheScreenUnderThePointer)
{
    const QList<ToastScreen> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1000)},
                                     {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 984)}};
    const QSizeF size(300, 60);
    struct Case
    {
        const char* name;
        QPointF pointer;
        std::optional<qsizetype> primary;
        QPointF origin;
    };
    const Case cases[] = {
        {"on the secondary", {2000, 500}, 0, {1920 + 640 - 150, 984 - 40 - 60}},
        {"on the first", {10, 10}, 1, {960 - 150, 1030 - 40 - 60}},
        {"nowhere: the primary", {-500, -500}, 1, {1920 + 640 - 150, 984 - 40 - 60}},
        {"nowhere, no primary: the first", {-500, -500}, std::nullopt, {960 - 150, 1030 - 40 - 60}},
    };
    for (const Case& c : cases) {
        const auto origin = toastOrigin(size, c.pointer, screens, c.primary);
        ASSERT_TRUE(origin) << c.name;
        EXPECT_EQ(*origin, c.origin) << c.name;
    }
    EXPECT_FALSE(toastOrigin(size, {0, 0}, {}, std::nullopt));
    const auto wide = toastOrigin({2400, 60}, {10, 10}, screens, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->x(), 960 - 1200) << "a toast wider than the screen overhangs both sides, centred";
}

TEST(PillToastViewModelTest, EqualValuesNotifyNobodyAndCallbacksAlwaysNotify)
{
    PillToastViewModel model;
    int content = 0;
    int progress = 0;
    int callbacks = 0;
    QObject::connect(&model, &PillToastViewModel::contentChanged, [&] { ++content; });
    QObject::connect(&model, &PillToastViewModel::dismissProgressChanged, [&] { ++progress; });
    QObject::connect(&model, &PillToastViewModel::callbacksChanged, [&] { ++callbacks; });

    model.setMessage(QString());
    model.setShowsUndo(true);
    model.setDismissProgress(0);
    model.setTruncatingTitle(std::nullopt);
    model.setHint(std::nullopt, std::nullopt);
    EXPECT_EQ(content + progress, 0) << "the initial values again";

    const auto title = PillToastTruncatingTitle::fromFormat(QStringLiteral("A %@ B"), QStringLiteral("w"), 200);
    model.setTruncatingTitle(title);
    model.setTruncatingTitle(title);
    model.setHint(QStringLiteral("Hint"), std::nullopt);
    model.setHint(QStringLiteral("Hint"), std::nullopt);
    EXPECT_EQ(content, 2);
    model.setDismissProgress(std::nan(""));
    model.setDismissProgress(std::nan(""));
    EXPECT_EQ(progress, 2) << "NaN always notifies";

    model.setOnUndo(nullptr);
    model.setOnUndo(nullptr);
    EXPECT_EQ(callbacks, 2);
    model.undo(); // unset: nothing runs
}

class PillToastPanelTest : public fdn::testing::FakeClockTest
{
protected:
    PillToastPanelTest()
    {
        panel.pointerLocation = [] { return QPointF(5, 5); };
    }

    QQuickItem* item(const char* suffix) const
    {
        return panel.rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.dictionary.autoadd") + suffix);
    }
    void click(const char* suffix)
    {
        QQuickItem* target = item(suffix);
        ASSERT_TRUE(target) << suffix;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&panel, Qt::LeftButton, {}, centre.toPoint());
    }

    std::unique_ptr<PillToastPanel> made = PillToastPanel::makeDictionaryAutoAdd(AppUI::testing::x11PanelForms(),
                                                                                 nullptr, clock);
    PillToastPanel& panel = *made;
};

TEST_F(PillToastPanelTest, TheCountdownFillsTheRingInTicksAndExpiresOnce)
{
    int expired = 0;
    panel.show(5s, [&] { ++expired; });
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(panel.dismissProgress(), 0);
    clock.advance(50ms);
    EXPECT_DOUBLE_EQ(panel.dismissProgress(), 0.01);
    clock.advance(2450ms);
    EXPECT_DOUBLE_EQ(panel.dismissProgress(), 0.5);
    EXPECT_EQ(expired, 0);
    clock.advance(2500ms);
    EXPECT_EQ(panel.dismissProgress(), 1);
    EXPECT_EQ(expired, 1);
    clock.advance(1s);
    EXPECT_EQ(expired, 1);
    EXPECT_FALSE(panel.isCountdownRunning());
}

TEST_F(PillToastPanelTest, ARestartResetsTheRingAndTheFirstExpiryNeverRuns)
{
    int first = 0;
    int second = 0;
    panel.show(5s, [&] { ++first; });
    fdn::testing::runUntilIdle(clock);
    clock.advance(4s);
    panel.show(5s, [&] { ++second; });
    EXPECT_EQ(panel.dismissProgress(), 0);
    fdn::testing::runUntilIdle(clock);
    clock.advance(4s);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    clock.advance(1s);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(PillToastPanelTest, ACancelledCountdownKeepsItsRingAndNeverExpires)
{
    int expired = 0;
    panel.show(5s, [&] { ++expired; });
    fdn::testing::runUntilIdle(clock);
    clock.advance(1s);
    panel.cancelCountdown();
    clock.advance(10s);
    EXPECT_DOUBLE_EQ(panel.dismissProgress(), 0.2);
    EXPECT_EQ(expired, 0);
    panel.show(5s, [] {});
    EXPECT_EQ(panel.dismissProgress(), 0);
}

TEST_F(PillToastPanelTest, AZeroDurationExpiresOnceTimeHasPassed)
{
    for (const auto duration : {0.0, -3.0}) {
        int expired = 0;
        panel.show(std::chrono::duration<double>(duration), [&] { ++expired; });
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(expired, 0) << duration;
        clock.advance(50ms);
        EXPECT_EQ(expired, 1) << duration;
        EXPECT_EQ(panel.dismissProgress(), 1);
    }
}

TEST_F(PillToastPanelTest, AReleasedPanelFiresNothing)
{
    int expired = 0;
    panel.show(5s, [&] { ++expired; });
    fdn::testing::runUntilIdle(clock);
    made.reset();
    clock.advance(6s);
    EXPECT_EQ(expired, 0);
}

TEST_F(PillToastPanelTest, ALongWordIsCutAtItsLimitAndMarkupStaysText)
{
    struct Case
    {
        QString word;
        bool cut;
    };
    const Case cases[] = {
        {QStringLiteral("kubectl"), false},
        {QString(60, QLatin1Char('w')), true},
        {QStringLiteral("<img src=\"file:///etc/hosts\">") + QString(40, QLatin1Char('m')), true},
    };
    for (const Case& c : cases) {
        panel.showDictionaryWordAdded(c.word);
        QCoreApplication::processEvents();
        auto* word = item(".title.word");
        ASSERT_TRUE(word);
        EXPECT_EQ(word->property("text").toString(), c.word);
        EXPECT_EQ(word->property("textFormat").toInt(), 0) << "Text.PlainText";
        EXPECT_EQ(word->property("truncated").toBool(), c.cut) << c.word.toStdString();
        if (c.cut)
            EXPECT_EQ(word->width(), PillToastPanel::dictionaryWordMaxWidth);
        else
            EXPECT_LT(word->width(), PillToastPanel::dictionaryWordMaxWidth);
        EXPECT_TRUE(panel.message().contains(c.word)) << "the message keeps the whole word";
    }
    EXPECT_EQ(item(".title.prefix")->property("text").toString(), QStringLiteral("Added \u201c"));
}

TEST_F(PillToastPanelTest, ClicksOnlyRunTheOwnersCallbacks)
{
    int undos = 0;
    int dismissals = 0;
    panel.setOnUndo([&] { ++undos; });
    panel.setOnDismiss([&] { ++dismissals; });
    panel.showDictionaryWordAdded(QStringLiteral("kubectl"));
    panel.updateFrame();
    panel.fadeIn();
    panel.show(5s, [] {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    click(".btn.undo");
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(dismissals, 0);
    click(".btn.dismiss");
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(undos, 1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isCountdownRunning());
}

// A screen reader's Press on the hint's link follows it, as a click does.
TEST_F(PillToastPanelTest, PressOnTheHintLinkFollowsIt)
{
    int links = 0;
    panel.setOnHintLink([&] { ++links; });
    panel.showDictionaryWordAdded(QStringLiteral("kubectl"));
    panel.setHint(QStringLiteral("Turn it back on in"), QStringLiteral("Settings"));
    QCoreApplication::processEvents();
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(item(".btn.hint"));
    ASSERT_TRUE(link && link->actionInterface());
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Settings"));
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(links, 1);
}

TEST_F(PillToastPanelTest, PunctuationNudgeHasNoUndoButton)
{
    auto nudge = PillToastPanel::showPunctuationNudge(AppUI::testing::x11PanelForms(), nullptr, clock);
    nudge->setMessage(QStringLiteral("Say \u201cperiod\u201d"));
    QCoreApplication::processEvents();
    auto* undo = nudge->rootObject()->findChild<QQuickItem*>(QStringLiteral("dictation.punctuation.nudge.btn.undo"));
    ASSERT_TRUE(undo);
    EXPECT_FALSE(undo->isVisible());
    EXPECT_TRUE(item(".btn.undo")->isVisible());
}

TEST_F(PillToastPanelTest, TheHintLayoutShowsTheMessageWithAnUndoLinkWhateverTheUndoFlag)
{
    panel.showDictionaryWordAdded(QStringLiteral("kubectl"));
    panel.setShowsUndo(false);
    panel.setHint(QStringLiteral("Turn it back on in"), std::nullopt);
    QCoreApplication::processEvents();
    const QList<QQuickItem*> undos = panel.rootObject()->findChildren<QQuickItem*>(
        QStringLiteral("dictation.dictionary.autoadd.btn.undo"));
    ASSERT_EQ(undos.size(), 2) << "the compact button and the inline link";
    EXPECT_NE(undos[0]->isVisible(), undos[1]->isVisible()) << "only the inline link shows";
    EXPECT_FALSE(item(".title.word")->isVisible()) << "the cut title is not used with a hint";
    EXPECT_EQ(item(".btn.hint")->property("text").toString(), QString()) << "an empty link without a title";
    EXPECT_TRUE(item(".btn.dismiss")->isVisible());
}

// Every toast the product shows, in its own words, shown in its window: each text whole (only a
// long learned word is cut, by design) inside the capsule, the capsule inside the window.
TEST_F(PillToastPanelTest, EveryToastOfTheProductIsReadWholeInItsWindow)
{
    struct ToastCase
    {
        const char* name;
        std::function<std::unique_ptr<PillToastPanel>()> make;
        QString prefix;
    };
    const auto polish = [this](bool off) {
        auto toast = std::make_unique<PillToastPanel>(
            AppUI::testing::x11PanelForms(), QStringLiteral("grammar.polish.disabledToast"), QStringLiteral("Undo"),
            QStringLiteral("Dismiss"), nullptr, clock);
        toast->setMessage(off ? QStringLiteral("Grammar Correction turned off")
                              : QStringLiteral("Grammar Correction off for 1 hour"));
        toast->setShowsUndo(true);
        toast->setHint(off ? QStringLiteral("You can turn it back on anytime in")
                           : QStringLiteral("You can resume anytime in"),
                       QStringLiteral("Grammar Polish"));
        return toast;
    };
    const ToastCase cases[] =
        {
            {"a learned word",
             [this] {
        auto toast = PillToastPanel::makeDictionaryAutoAdd(AppUI::testing::x11PanelForms(), nullptr, clock);
        toast->showDictionaryWordAdded(QStringLiteral("kubectl"));
        return toast;
             },
             QStringLiteral("dictation.dictionary.autoadd")},
            {"the punctuation nudge",
             [this] {
        auto toast = PillToastPanel::showPunctuationNudge(AppUI::testing::x11PanelForms(), nullptr, clock);
        toast->setMessage(dictationFormat(QStringLiteral("dictation.punctuation_nudge.message %@"),
                                          {QStringLiteral("question mark")}));
        return toast;
             },
             QStringLiteral("dictation.punctuation.nudge")},
                    {"grammar polish off", [&] { return polish(true); },
                     QStringLiteral("grammar.polish.disabledToast")},
                    {"grammar polish off for an hour", [&] { return polish(false); },
                     QStringLiteral("grammar.polish.disabledToast")},
                    };
    for (const ToastCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PillToastPanel> toast = c.make();
        toast->updateFrame();
        toast->fadeIn();
        toast->show(5s, [] {});
        ASSERT_TRUE(QTest::qWaitForWindowExposed(toast.get()));
        QCoreApplication::processEvents();
        auto* capsuleItem = toast->rootObject()->findChild<QQuickItem*>(c.prefix + QStringLiteral(".capsule"));
        ASSERT_TRUE(capsuleItem);
        const QRectF capsule = capsuleItem->mapRectToScene(QRectF(0, 0, capsuleItem->width(), capsuleItem->height()));
        EXPECT_TRUE(QRectF(0, 0, toast->width(), toast->height()).contains(capsule));
        int texts = 0;
        for (QQuickItem* part : toast->rootObject()->findChildren<QQuickItem*>()) {
            const QString text = part->property("text").toString();
            if (text.isEmpty() || !part->isVisible())
                continue;
            ++texts;
            EXPECT_FALSE(part->property("truncated").toBool()) << text.toStdString();
            const QRectF at = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            EXPECT_TRUE(capsule.contains(at))
                << text.toStdString() << " at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        }
        EXPECT_GT(texts, 1) << "no text was looked at";
    }
}

TEST_F(PillToastPanelTest, FadeInOnAVisiblePanelLeavesItAsItIs)
{
    panel.updateFrame();
    panel.fadeIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.opacity() == 1.0; }, 2000));
    panel.setOpacity(0.5);
    panel.fadeIn();
    QTest::qWait(200);
    EXPECT_EQ(panel.opacity(), 0.5);
}

TEST_F(PillToastPanelTest, ContentChangesMoveThePanelOnlyOncePlaced)
{
    panel.setMessage(QStringLiteral("short"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.hasAppliedInitialFrame());
    const QRect unplaced = panel.geometry();
    panel.setMessage(QStringLiteral("a longer message than before"));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.geometry(), unplaced);

    panel.updateFrame();
    ASSERT_TRUE(panel.hasAppliedInitialFrame());
    const QRect placed = panel.geometry();
    EXPECT_EQ(placed.size(),
              QSize(int(std::ceil(panel.contentSize().width())), int(std::ceil(panel.contentSize().height()))));
    panel.setMessage(QStringLiteral("a much, much longer message than the one before it"));
    QCoreApplication::processEvents();
    EXPECT_GT(panel.geometry().width(), placed.width());
    EXPECT_NEAR(QRectF(panel.geometry()).center().x(), QRectF(placed).center().x(), 1) << "still centred";
    EXPECT_EQ(panel.geometry().bottom(), placed.bottom());

    const QRect before = panel.geometry();
    panel.setDismissProgress(0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.geometry(), before) << "the ring never moves the panel";
}

TEST_F(PillToastPanelTest, FloatsAboveTheWindowManagerWithoutFocus)
{
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::X11BypassWindowManagerHint})
        EXPECT_TRUE(panel.flags().testFlag(flag)) << flag;
    EXPECT_FALSE(panel.flags().testFlag(Qt::WindowTransparentForInput)) << "its buttons take clicks";
}

} // namespace
} // namespace DictationFlow
