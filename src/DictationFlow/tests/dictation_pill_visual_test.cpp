#include "DictationFlow/dictation_pill_view_model.h"
#include "DictationFlow/dictation_pill_view_state.h"
#include "DictationFlow/tests/pill_click_callbacks.h"

#include "DictationFlow/dictation_flow_strings.h"

#include "Foundation/l10n.h"
#include "Foundation/testing/run.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/semantic_colors.h"
#include "VRLDesignKit/testing/visual_test.h"

#include <QTextLayout>
#include <QMouseEvent>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace DictationFlow {
namespace {

using namespace std::chrono_literals;
using Callback = DictationPillViewModel::Callback;
using VRLDesignKit::Appearance;

// <prefix>_<name>_<light|dark>.png in the references.
void expectReference(const QImage& image, const char* prefix, const char* name, bool dark)
{
    const QString file = QStringLiteral("%1_%2_%3")
                             .arg(QLatin1String(prefix), QLatin1String(name),
                                  dark ? QStringLiteral("dark") : QStringLiteral("light"));
    EXPECT_TRUE(VisualTesting::matchesReference(image, file, QStringLiteral(VORELA_REFERENCE_DIR),
                                                QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
}

// Every visible item under `root`, depth first.
void collectItems(QQuickItem* root, std::vector<QQuickItem*>& into)
{
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible())
            continue;
        into.push_back(child);
        collectItems(child, into);
    }
}

// The lines `text` takes in `font`, wrapped at `width` as a tooltip's message wraps.
int linesAt(const QString& text, const QFont& font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

QPointF sceneCentre(const QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

// The fake clock is every clock here: the reveal moves only when the test says so and the
// level meter stands still, so frames are the same on every run.
class PillViewVisual : public fdn::testing::FakeClockTest
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        // A missing display is a failure, never a pass: these run under scripts/headless-desktop.
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        // Error texts short enough to show whole in the 400-point view (the errors' owner writes the
        // product's).
        dictationString(QStringLiteral("dictation.pill.undo"));
        fdn::l10n::registerStrings(
            QString::fromLatin1(dictationStringTable),
            {{QStringLiteral("dictation.error.noMicrophone"), QStringLiteral("No microphone found.")},
             {QStringLiteral("dictation.error.offlineModelNotAvailable"),
              QStringLiteral("The on-device model is missing.")},
             {QStringLiteral("dictation.error.networkUnavailable"), QStringLiteral("No internet connection.")},
             {QStringLiteral("dictation.error.speechRecognitionPermissionDenied"),
              QStringLiteral("Speech Recognition is off.")},
             {QStringLiteral("dictation.error.startFailed"), QStringLiteral("Dictation could not start.")}});
        for (const Callback which : testing::pillClickCallbacks)
            model.setCallback(which, [this, which] { ran.push_back(which); });
        model.setOnDragBegan([this](QSizeF translation) { drags.push_back(translation); });
    }
    void TearDown() override { view.reset(); }

    // The tooltip shown now holds `whole` as it stands, at the normal text size, every line of it
    // and every other text (a link) inside its capsule, the capsule inside the view (grown above
    // its 94 points where it needs to) and 6 points above the body's box, which keeps its place at
    // the view's bottom.
    void expectReadWhole(const QString& whole)
    {
        const QRectF viewArea(0, 0, 400, view->height());
        auto* shown = item("tooltip").property("item").value<QQuickItem*>();
        ASSERT_TRUE(shown);
        const QRectF capsule = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        EXPECT_TRUE(viewArea.contains(capsule))
            << "capsule " << capsule.x() << "," << capsule.y() << " " << capsule.width() << "x" << capsule.height()
            << " in a view " << view->height() << " high";
        const QQuickItem& body = item("capsule");
        EXPECT_EQ(body.mapToScene(QPointF(0, body.height())).y(), view->height());
        EXPECT_EQ(capsule.bottom(), view->height() - 28 - 6);

        std::vector<QQuickItem*> parts;
        collectItems(shown, parts);
        const auto text = std::find_if(parts.begin(), parts.end(),
                                       [&](QQuickItem* part) { return part->property("text").toString() == whole; });
        ASSERT_NE(text, parts.end()) << "the message is not shown as it stands: " << [&] {
            QStringList shownTexts;
            for (QQuickItem* part : parts)
                shownTexts << part->property("text").toString();
            return shownTexts.join(u'|').toStdString();
        }();
        QQuickItem& message = **text;
        EXPECT_FALSE(message.property("truncated").toBool());
        // Set at the size the text is given, not smaller: on as many lines as it takes at that size.
        EXPECT_EQ(message.property("lineCount").toInt(),
                  linesAt(whole, message.property("font").value<QFont>(), message.width()));
        // Every line of it lies inside the capsule.
        const QRectF lines = message.mapRectToScene(
            QRectF(0, 0, message.property("contentWidth").toReal(), message.property("contentHeight").toReal()));
        EXPECT_TRUE(capsule.contains(lines))
            << "text " << lines.x() << "," << lines.y() << " " << lines.width() << "x" << lines.height();
        // So does every other text (a link).
        for (QQuickItem* part : parts) {
            if (part->property("text").toString().isEmpty())
                continue;
            const QRectF at = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            EXPECT_TRUE(capsule.contains(at)) << part->property("text").toString().toStdString();
        }
    }

    // The pill over the page background of the current appearance.
    void show()
    {
        view = VisualTesting::loadSnippet(appearance, R"(
            import QtQuick
            import Vorela.DictationFlow
            import Vorela.DesignKit
            Rectangle {
                width: 400; height: pill.height
                color: VRLColor.backgroundPrimary
                DictationPillView { id: pill }
            }
        )");
        ASSERT_TRUE(view);
        pill = VisualTesting::findItem(*view, QStringLiteral("dictation.pill"));
        ASSERT_TRUE(pill);
        pill->setProperty("viewModel", QVariant::fromValue<QObject*>(&model));
        settle();
    }
    // Lets a pending reveal finish, then every animation.
    void settle()
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(DictationPillViewState::revealDelay);
        fdn::testing::runUntilIdle(clock);
        VisualTesting::settle(*view);
        // A replaced tooltip goes away later; its buttons must not be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem& item(const char* name)
    {
        QQuickItem* found = VisualTesting::findItem(*view, QLatin1String(name));
        EXPECT_TRUE(found) << name;
        static QQuickItem none;
        return found ? *found : none;
    }
    std::vector<Callback> clickRuns(const QPointF& at)
    {
        ran.clear();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at.toPoint());
        QTest::qWait(10);
        return ran;
    }

    DictationPillViewModel model{clock};
    std::unique_ptr<QQuickView> view;
    QQuickItem* pill = nullptr;
    std::vector<Callback> ran;
    std::vector<QSizeF> drags;
};

struct LookCase
{
    const char* name;
    std::function<void(DictationPillViewModel&)> enter;
    QSizeF capsule;
};

const std::vector<LookCase>& lookCases()
{
    static const std::vector<LookCase>
        cases =
            {
                {"inactive", [](auto&) {}, {52, 10}},
                {"hovered", [](auto& m) { m.setHovering(true); }, {70, 28}},
                {"instruction",
                 [](auto& m) {
        m.setInstructionPrefix(QStringLiteral("Hold"));
        m.setInstructionShortcutKeys({QStringLiteral("Ctrl"), QStringLiteral("Ctrl")});
        m.setInstructionSuffix(QStringLiteral("to dictate"));
        m.setHovering(true);
        m.presentTooltip(DictationTooltip::instruction());
                 },
                 {70, 28}},
                {"talking_hold",
                 [](auto& m) {
        m.setActivationMode(DictationActivationMode::hold);
        m.setDictationState(DictationState::recording());
                 },
                 {70, 28}},
        {"talking_handsfree", [](auto& m) { m.setDictationState(DictationState::recording()); }, {110, 28}},
        {"processing", [](auto& m) { m.setDictationState(DictationState::transcribing()); }, {88, 28}},
        {"cancelled", [](auto& m) { m.setDictationState(DictationState::cancelled()); }, {52, 10}},
        {"dragging",
         [](auto& m) {
        m.dragChanged({0, 0});
         },
         {70, 28}},
        {"education", [](auto& m) { m.setEducationMode(true); }, {88, 28}},
        };
    return cases;
}

TEST_F(PillViewVisual, EveryLookHasItsCapsuleAndContentInLightAndDark)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const LookCase& look : lookCases()) {
            SCOPED_TRACE(look.name);
            DictationPillViewModel fresh{clock};
            show();
            pill->setProperty("viewModel", QVariant::fromValue<QObject*>(&fresh));
            look.enter(fresh);
            settle();
            const QQuickItem& capsule = item("capsule");
            EXPECT_EQ(capsule.size(), look.capsule);
            // Bottom-centred in 400 x 94, whatever its size.
            EXPECT_EQ(capsule.mapToScene(QPointF(capsule.width(), capsule.height())),
                      QPointF(200 + look.capsule.width() / 2, 94));
            expectReference(VisualTesting::grab(*view), "pill", look.name, dark);
            view.reset();
        }
    }
}

TEST_F(PillViewVisual, EveryTooltipInLightAndDark)
{
    struct TooltipCase
    {
        const char* name;
        DictationTooltip tooltip;
        bool canReport;
    };
    const TooltipCase cases[] = {
        {"silence", DictationTooltip::silence(), false},
        {"noSpeech", DictationTooltip::noSpeech(), false},
        {"clipboard", DictationTooltip::clipboardFallback(), false},
        {"secureInput", DictationTooltip::secureInputBlocked(SecureInputCause::focusedFieldIsSecure), false},
        {"micDisconnected", DictationTooltip::microphoneDisconnected(), false},
        {"noMicSignal", DictationTooltip::noMicSignal(), false},
        {"error_report", DictationTooltip::error(DictationError::networkUnavailable), true},
        {"error_info", DictationTooltip::error(DictationError::noMicSignal), true},
        {"noMicrophone", DictationTooltip::noMicrophoneAvailable(), false},
        {"offlineModel", DictationTooltip::offlineModelNotAvailable(), false},
        {"speechPermission", DictationTooltip::speechRecognitionPermissionDenied(), false},
        {"retry", DictationTooltip::retryTranscription(), false},
        {"copyOffer", DictationTooltip::copyOffer(), false},
    };
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const TooltipCase& tooltip : cases) {
            SCOPED_TRACE(tooltip.name);
            show();
            model.setCanReportProblem(tooltip.canReport);
            model.presentTooltip(tooltip.tooltip);
            settle();
            expectReference(VisualTesting::grab(*view), "tooltip", tooltip.name, dark);
            model.presentTooltip(std::nullopt);
            view.reset();
        }
    }
}

TEST_F(PillViewVisual, TheTooltipSitsSixPointsAboveTheBodysBox)
{
    show();
    model.presentTooltip(DictationTooltip::silence());
    settle();
    const QQuickItem& tooltip = item("dictation.pill.tooltip.silence");
    const QQuickItem& body = item("dictation.pill.state.idle");
    EXPECT_EQ(body.size(), QSizeF(110, 28));
    EXPECT_EQ(body.mapToScene(QPointF(0, 0)), QPointF(145, 66));
    EXPECT_EQ(tooltip.height(), 40);
    EXPECT_EQ(tooltip.mapToScene(QPointF(0, tooltip.height())).y(), 60);
    EXPECT_NEAR(sceneCentre(tooltip).x(), 200, 0.5);
}

// The product's longer notices, in its own words, each read whole at the normal text size: the
// capsule within the view and above the body, its message wrapped where one line would not fit,
// the view grown upwards where three lines are not enough; never cut at an end, shortened nor set
// smaller.
TEST_F(PillViewVisual, EveryLongNoticeIsReadWholeInsideTheView)
{
    using What = DictationNotKept::What;
    // The product's own, not the fixture's short stand-in.
    const QString networkError = QStringLiteral("No internet connection. Cloud dictation needs an active network "
                                                "\u2014 check your connection or switch to on-device dictation.");
    fdn::l10n::registerStrings(QString::fromLatin1(dictationStringTable),
                               {{QStringLiteral("dictation.error.networkUnavailable"), networkError}});
    struct NoticeCase
    {
        const char* name;
        DictationTooltip tooltip;
        bool canReport;
        QString message;
    };
    const NoticeCase cases[] = {
        {"history not saved, disk full", DictationTooltip::notKept({What::history, true}), false,
         QStringLiteral("Typed. The disk is full, so this dictation was not saved in your history.")},
        {"part of the recording not saved, disk full", DictationTooltip::notKept({What::partOfRecording, true}), false,
         QStringLiteral("Typed. The disk is full, so part of its recording was not saved.")},
        {"history not saved", DictationTooltip::notKept({What::history, false}), false,
         QStringLiteral("Typed, but this dictation could not be saved in your history.")},
        {"an error with its report link", DictationTooltip::error(DictationError::microphoneInterrupted), true,
         QStringLiteral("The microphone stopped during the dictation.")},
        {"the network error with its report link", DictationTooltip::error(DictationError::networkUnavailable), true,
         networkError},
        {"a note", DictationTooltip::secureInputBlocked(SecureInputCause::handsFreeUndeliverable), false,
         QStringLiteral("The text could not be typed into a secure field.")},
    };
    for (const NoticeCase& notice : cases) {
        SCOPED_TRACE(notice.name);
        show();
        model.setCanReportProblem(notice.canReport);
        model.presentTooltip(notice.tooltip);
        settle();
        expectReadWhole(notice.message);
        model.presentTooltip(std::nullopt);
        view.reset();
    }
}

// The cancel note and the copy offer beside their links, in a longer wording (as a translation
// may have it): wrapped, never cut.
TEST_F(PillViewVisual, TheCancelNoteAndTheCopyOfferAreReadWholeInALongerWording)
{
    struct NoteCase
    {
        const char* key;
        std::function<void(DictationPillViewModel&)> present;
        QString note;
    };
    const NoteCase cases[] = {
        {"dictation.pill.cancelled", [](auto& m) { m.setDictationState(DictationState::cancelled()); },
         QStringLiteral("The dictation was cancelled and nothing was typed into the field you were in")},
        {"dictation.pill.dictationFinished", [](auto& m) { m.presentTooltip(DictationTooltip::copyOffer()); },
         QStringLiteral("The dictation is finished, but no field took its words, so they can be copied")},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const QString product = dictationString(key);
        const QString table = QString::fromLatin1(dictationStringTable);
        fdn::l10n::registerStrings(table, {{key, c.note}});
        show();
        c.present(model);
        settle();
        expectReadWhole(c.note);
        model.setDictationState(DictationState::idle());
        model.presentTooltip(std::nullopt);
        view.reset();
        fdn::l10n::registerStrings(table, {{key, product}});
    }
}

TEST_F(PillViewVisual, ALeavingTooltipFadesOutWithItsLastTexts)
{
    show();
    // The spinner keeps animation time running: an animation started after the stepped clock
    // has moved on while none ran would jump to its end on its first frame.
    model.setDictationState(DictationState::transcribing());
    model.presentTooltip(DictationTooltip::error(DictationError::startFailed));
    settle();
    const QQuickItem& tooltip = item("dictation.pill.tooltip.error");
    const qreal width = tooltip.width();
    model.presentTooltip(std::nullopt);
    VisualTesting::advanceAnimations(48);
    QQuickItem* leaving = VisualTesting::findItem(*view, QStringLiteral("dictation.pill.tooltip.error"));
    ASSERT_TRUE(leaving) << "still there while it fades";
    EXPECT_EQ(leaving->width(), width) << "with its last message";
    EXPECT_LT(item("tooltip").opacity(), 1);
    EXPECT_GT(item("tooltip").opacity(), 0);
    settle();
    EXPECT_FALSE(VisualTesting::findItem(*view, QStringLiteral("dictation.pill.tooltip.error")));

    // One that comes back while leaving shows whole again.
    model.presentTooltip(DictationTooltip::error(DictationError::startFailed));
    settle();
    model.presentTooltip(std::nullopt);
    VisualTesting::advanceAnimations(48);
    model.presentTooltip(DictationTooltip::error(DictationError::startFailed));
    settle();
    QQuickItem* back = VisualTesting::findItem(*view, QStringLiteral("dictation.pill.tooltip.error"));
    ASSERT_TRUE(back);
    EXPECT_EQ(item("tooltip").opacity(), 1);

    // A copy offer made again while the last one leaves can copy again.
    model.presentTooltip(DictationTooltip::copyOffer());
    settle();
    EXPECT_EQ(clickRuns(sceneCentre(item("dictation.pill.btn.copyText"))), std::vector<Callback>{Callback::onCopyText});
    model.presentTooltip(std::nullopt);
    VisualTesting::advanceAnimations(48);
    model.presentTooltip(DictationTooltip::copyOffer());
    settle();
    EXPECT_EQ(clickRuns(sceneCentre(item("dictation.pill.btn.copyText"))), std::vector<Callback>{Callback::onCopyText});
}

TEST_F(PillViewVisual, TheInstructionClaimsAtMostThreeHundredPoints)
{
    show();
    model.setInstructionPrefix(QStringLiteral("Hold down these keys for as long as you keep speaking"));
    model.setInstructionShortcutKeys({QStringLiteral("Ctrl"), QStringLiteral("Alt"), QStringLiteral("Space")});
    model.setInstructionSuffix(QString());
    model.setHovering(true);
    model.presentTooltip(DictationTooltip::instruction());
    settle();
    std::vector<QQuickItem*> items;
    collectItems(&item("dictation.pill"), items);
    QQuickItem* tooltip = nullptr;
    for (QQuickItem* child : items) {
        if (child->property("capsuleWidth").isValid())
            tooltip = child;
    }
    ASSERT_TRUE(tooltip);
    items.clear();
    collectItems(tooltip, items);
    EXPECT_GT(tooltip->property("capsuleWidth").toReal(), 300);
    EXPECT_EQ(tooltip->implicitWidth(), 300);
    int keyCaps = 0;
    for (QQuickItem* child : items) {
        if (child->objectName() == QLatin1String("keyCap")) {
            ++keyCaps;
            EXPECT_GE(child->width(), 16);
            EXPECT_GE(child->height(), 16);
        }
    }
    EXPECT_EQ(keyCaps, 3);
}

TEST_F(PillViewVisual, ClicksReachTheBodyOnlyWhereItTakesThemAndTheButtonsWhileHandsFree)
{
    show();
    const QPointF body = sceneCentre(item("dictation.pill.state.idle"));
    EXPECT_EQ(clickRuns(body), std::vector<Callback>{Callback::onMicTap});
    EXPECT_EQ(clickRuns(QPointF(147, 68)), std::vector<Callback>{Callback::onMicTap})
        << "the whole box takes clicks, its transparent corners too";

    model.setDictationState(DictationState::recording());
    settle();
    EXPECT_TRUE(clickRuns(body).empty()) << "a click on the meter does nothing";
    EXPECT_EQ(clickRuns(sceneCentre(item("dictation.pill.btn.cancel"))), std::vector<Callback>{Callback::onCancel});
    EXPECT_EQ(clickRuns(sceneCentre(item("dictation.pill.btn.accept"))), std::vector<Callback>{Callback::onStop});

    model.setDictationState(DictationState::transcribing());
    settle();
    EXPECT_TRUE(clickRuns(body).empty());
}

TEST_F(PillViewVisual, TheRoundButtonsLightUpUnderThePointer)
{
    show();
    model.setDictationState(DictationState::recording());
    settle();
    struct ButtonCase
    {
        const char* button;
        const char* rest;
        const char* hovered;
    };
    const ButtonCase buttons[] = {{"dictation.pill.btn.cancel", "gray50", "gray60"},
                                  {"dictation.pill.btn.accept", "electric30", "electric30p"}};
    for (const ButtonCase& button : buttons) {
        SCOPED_TRACE(button.button);
        QQuickItem& circle = *VisualTesting::findItem(*view, QLatin1String(button.button))->childItems().first();
        const auto tokenColour = [&](const char* token) {
            return VRLDesignKit::tokenColor(VRLDesignKit::semanticColor(QString::fromLatin1(token))->pair.light);
        };
        EXPECT_EQ(circle.property("color").value<QColor>(), tokenColour(button.rest));
        const QPoint centre = sceneCentre(circle).toPoint();
        QTest::mouseMove(view.get(), centre - QPoint(1, 0));
        QTest::mouseMove(view.get(), centre);
        settle();
        EXPECT_EQ(circle.property("color").value<QColor>(), tokenColour(button.hovered));
        QTest::mouseMove(view.get(), QPoint(5, 5));
        settle();
        EXPECT_EQ(circle.property("color").value<QColor>(), tokenColour(button.rest));
    }
}

TEST_F(PillViewVisual, ALinkDimsUnderThePointer)
{
    show();
    model.presentTooltip(DictationTooltip::noSpeech());
    settle();
    QQuickItem& link = item("dictation.pill.btn.noSpeechTryAgain");
    QQuickItem* label = link.childItems().first();
    EXPECT_EQ(label->opacity(), 1);
    const QPoint centre = sceneCentre(link).toPoint();
    QTest::mouseMove(view.get(), centre - QPoint(1, 0));
    QTest::mouseMove(view.get(), centre);
    settle();
    EXPECT_DOUBLE_EQ(label->opacity(), 0.75);
    QTest::mouseMove(view.get(), QPoint(5, 5));
    settle();
    EXPECT_EQ(label->opacity(), 1);
}

TEST_F(PillViewVisual, KeyNamesShowAsPlainText)
{
    show();
    model.setInstructionShortcutKeys({QStringLiteral("B"), QStringLiteral("<b>B</b>")});
    model.setHovering(true);
    model.presentTooltip(DictationTooltip::instruction());
    settle();
    std::vector<QQuickItem*> items;
    collectItems(&item("dictation.pill"), items);
    std::vector<qreal> widths;
    for (QQuickItem* child : items) {
        if (child->objectName() == QLatin1String("keyCap"))
            widths.push_back(child->childItems().first()->implicitWidth());
    }
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_GT(widths[1], 3 * widths[0]) << "the markup is shown, not applied";
}

TEST_F(PillViewVisual, TooltipLinksRunTheirCallbacksAndTheCopyOfferCopiesOnce)
{
    struct LinkCase
    {
        DictationTooltip tooltip;
        const char* button;
        Callback callback;
    };
    const LinkCase cases[] = {
        {DictationTooltip::noSpeech(), "dictation.pill.btn.noSpeechTryAgain", Callback::onTryAgain},
        {DictationTooltip::noMicrophoneAvailable(), "dictation.pill.btn.actionableError",
         Callback::onOpenSoundSettings},
        {DictationTooltip::offlineModelNotAvailable(), "dictation.pill.btn.actionableError",
         Callback::onOpenSpeechModelSettings},
        {DictationTooltip::speechRecognitionPermissionDenied(), "dictation.pill.btn.actionableError",
         Callback::onOpenSpeechRecognitionSettings},
        {DictationTooltip::retryTranscription(), "dictation.pill.btn.actionableError", Callback::onRetryTranscription},
        {DictationTooltip::clipboardFallback(), "dictation.pill.btn.actionableError", Callback::onRestoreClipboard},
        {DictationTooltip::error(DictationError::startFailed), "dictation.pill.btn.reportProblem",
         Callback::onReportProblem},
    };
    show();
    model.setCanReportProblem(true);
    for (const LinkCase& link : cases) {
        SCOPED_TRACE(link.button);
        model.presentTooltip(link.tooltip);
        settle();
        EXPECT_EQ(clickRuns(sceneCentre(item(link.button))), std::vector<Callback>{link.callback});
        model.presentTooltip(std::nullopt);
    }

    model.setDictationState(DictationState::cancelled());
    settle();
    EXPECT_EQ(clickRuns(sceneCentre(item("dictation.pill.btn.undo"))), std::vector<Callback>{Callback::onUndo});
    model.setDictationState(DictationState::idle());

    model.presentTooltip(DictationTooltip::copyOffer());
    settle();
    const QPointF copy = sceneCentre(item("dictation.pill.btn.copyText"));
    EXPECT_EQ(clickRuns(copy), std::vector<Callback>{Callback::onCopyText});
    settle();
    EXPECT_TRUE(clickRuns(sceneCentre(item("dictation.pill.btn.copyText"))).empty()) << "copied already";
    EXPECT_MATCHES_REFERENCE(VisualTesting::grab(*view), "tooltip_copied_light");
}

TEST_F(PillViewVisual, ADragReportsItsTranslationYDownOnlyWhenThePillMayMove)
{
    const auto dragBy = [&](QPoint delta) {
        const QPoint start = sceneCentre(item("dictation.pill.state.idle")).toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step) {
            QMouseEvent move(QEvent::MouseMove, start + delta * step / 10, view->mapToGlobal(start + delta * step / 10),
                             Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(view.get(), &move);
            QTest::qWait(5);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, start + delta);
        QTest::qWait(10);
    };
    show();
    model.setEducationMode(true);
    dragBy({20, 30});
    EXPECT_TRUE(drags.empty()) << "education holds the pill";
    model.setEducationMode(false);
    dragBy({4, 5});
    EXPECT_TRUE(drags.empty()) << "under 10 points is no drag";
    ran.clear();
    dragBy({-20, 30});
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_GT(drags[0].height(), 0) << "down is positive";
    EXPECT_LT(drags[0].width(), 0);
    EXPECT_TRUE(std::find(ran.begin(), ran.end(), Callback::onMicTap) == ran.end()) << "a drag is no click";
}

TEST_F(PillViewVisual, EveryMicrophoneWarningCardInLightAndDark)
{
    const char* const warnings[] = {"clamshellModeBuiltInMicrophone", "mutedInputDevice", "savedMicrophoneUnavailable",
                                    "microphonePermissionDenied", "noInputDeviceAvailable"};
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        for (const char* warning : warnings) {
            SCOPED_TRACE(warning);
            view = VisualTesting::loadSnippet(appearance,
                                              QByteArray(R"(
                import QtQuick
                import Vorela.DictationFlow
                import Vorela.DesignKit
                Rectangle {
                    width: 360; height: snapshot.height
                    color: VRLColor.backgroundPrimary
                    DictationMicrophoneWarningSnapshotView { id: snapshot; warning: ")")
                                                  + warning + R"(" }
                })");
            ASSERT_TRUE(view);
            VisualTesting::settle(*view);
            EXPECT_EQ(item("dictation.pill.microphoneWarning").width(), 340);
            expectReference(VisualTesting::grab(*view), "warning", warning, dark);
            view.reset();
        }
    }
}

TEST_F(PillViewVisual, TheWarningCardsButtonsRaiseItsSignals)
{
    view = VisualTesting::loadSnippet(appearance, R"(
        import QtQuick
        import Vorela.DictationFlow
        Item {
            width: 360; height: 200
            property int primary: 0
            property int dismissed: 0
            DictationMicrophoneWarningTooltipView {
                warning: "mutedInputDevice"
                onPrimaryActionRequested: parent.primary++
                onDismissRequested: parent.dismissed++
            }
        }
    )");
    ASSERT_TRUE(view);
    VisualTesting::settle(*view);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneCentre(item("primaryButton")).toPoint());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, sceneCentre(item("closeButton")).toPoint());
    QTest::qWait(10);
    EXPECT_EQ(view->rootObject()->property("primary").toInt(), 1);
    EXPECT_EQ(view->rootObject()->property("dismissed").toInt(), 1);
}

} // namespace
} // namespace DictationFlow
