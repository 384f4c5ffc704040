// The grammar polish page, its how-it-works modal, the help and report dialogs and the report
// toast, light and dark: cropped screenshots, the item tree in each state, and what clicks and
// keys do.
#include "MainShellPages/grammar_polish_page_view_model.h"
#include "MainShellPages/help_dialog_model.h"
#include "MainShellPages/report_problem_view_model.h"

#include "page_test_doubles.h"

#include "Analytics/analytics_service.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Settings/user_preferences_interactor.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickItem>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using VRLDesignKit::Appearance;

QString name(const char* base, bool dark)
{
    return QString::fromLatin1(base) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

QQuickItem* find(QQuickView& view, const char* objectName)
{
    return VisualTesting::findItem(view, QString::fromLatin1(objectName));
}

void click(QQuickView& view, const QQuickItem& item, QPointF at = {-1, -1})
{
    const QPointF local = at.x() < 0 ? QPointF(item.width() / 2, item.height() / 2) : at;
    QTest::mouseClick(&view, Qt::LeftButton, {}, item.mapToScene(local).toPoint());
    QCoreApplication::processEvents();
}

void type(QQuickView& view, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(&view, *c);
    QCoreApplication::processEvents();
}

// Hover plates follow the pointer: screenshots are taken with it out of the way.
void pointerAway(QQuickView& view)
{
    QTest::mouseMove(&view, QPoint(1, 1));
    QTest::qWait(20);
    VisualTesting::settle(view);
}

// `span` of real time with the animations' time stepped along: the visual tests' animation time
// moves only when stepped, while a timer that waits alone (no animation running) keeps real time.
void play(std::chrono::milliseconds span)
{
    QElapsedTimer real;
    real.start();
    qint64 stepped = 0;
    while (stepped < span.count()) {
        QTest::qWait(8);
        const qint64 now = std::min<qint64>(real.elapsed(), span.count());
        VisualTesting::advanceAnimations(int(now - stepped));
        stepped = now;
    }
}

bool playUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    for (auto played = 0ms; played < limit; played += 50ms) {
        if (done())
            return true;
        play(50ms);
    }
    return done();
}

void expectReference(const QImage& image, const QString& reference)
{
    EXPECT_TRUE(VisualTesting::matchesReference(image, reference, QStringLiteral(VORELA_REFERENCE_DIR),
                                                QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
}

std::unique_ptr<QQuickView> show(VRLDesignKit::Appearance& appearance, const char* qml, QObject* model, QSize size = {})
{
    auto view = VisualTesting::loadSnippet(appearance, qml, size);
    if (view && model)
        view->rootObject()->setProperty("model", QVariant::fromValue(model));
    if (view)
        VisualTesting::settle(*view);
    return view;
}

class MainShellPagesVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override
    {
        ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop";
        // A blinking caret would make the typed screenshots depend on timing.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
};

// --- grammar polish page -------------------------------------------------------------------

struct PolishPage
{
    PolishPage(bool enabled, bool hover, std::optional<QDateTime> pausedUntil)
    {
        clock.setWallTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::LocalTime));
        gate->ambientRail = hover;
        auto& settings = *observer->interactor->dictation();
        fdn::testing::runTask(settings.polishEnabled->set(enabled));
        if (pausedUntil)
            fdn::testing::runTask(settings.polishPausedUntil->set(*pausedUntil));
        model = std::make_unique<GrammarPolishPageViewModel>(gate, polish, analytics, observer, clock);
        fdn::testing::runUntilIdle();
    }
    fdn::FakeClock clock;
    std::shared_ptr<pages_testing::FakeRemoteGate> gate = std::make_shared<pages_testing::FakeRemoteGate>();
    std::shared_ptr<pages_testing::RecordingGrammarPolishAnalytics> polish =
        std::make_shared<pages_testing::RecordingGrammarPolishAnalytics>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::unique_ptr<GrammarPolishPageViewModel> model;
};

const char* kPolishPage = R"(
    import QtQuick
    import Vorela.MainShellPages
    GrammarPolishPage { width: 640; height: 400 }
)";

TEST_F(MainShellPagesVisual, GrammarPolishPageInItsStates)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        {
            PolishPage page(true, true, std::nullopt);
            auto view = show(appearance, kPolishPage, page.model.get());
            ASSERT_TRUE(view);
            ASSERT_TRUE(find(*view, "showOnHoverRow"));
            EXPECT_TRUE(find(*view, "showOnHoverRow")->isVisible());
            EXPECT_TRUE(find(*view, "hoverDivider")->isVisible());
            EXPECT_DOUBLE_EQ(find(*view, "pauseRow")->opacity(), 1);
            EXPECT_EQ(find(*view, "pickerValue")->property("text").toString(),
                      mainShellPagesText(QStringLiteral("grammarPolish.page.pause.alwaysActive")));
            expectReference(VisualTesting::grab(*view), name("grammar_polish_page_on", dark));
        }
        {
            PolishPage page(false, false, std::nullopt);
            auto view = show(appearance, kPolishPage, page.model.get());
            ASSERT_TRUE(view);
            EXPECT_FALSE(find(*view, "showOnHoverRow")->isVisible()) << "no remote flag, no row";
            EXPECT_FALSE(find(*view, "hoverDivider")->isVisible());
            EXPECT_FALSE(find(*view, "pauseRow")->isEnabled());
            EXPECT_DOUBLE_EQ(find(*view, "pauseRow")->opacity(), 0.5);
            EXPECT_TRUE(find(*view, "grammarPolish.page.enable.toggle")->isEnabled());
            expectReference(VisualTesting::grab(*view), name("grammar_polish_page_off", dark));
        }
    }
}

TEST_F(MainShellPagesVisual, APauseShowsItsEndAsThePickersValue)
{
    appearance.setForcedDark(false);
    PolishPage page(true, true, QDateTime(QDate(2026, 3, 2), QTime(13, 0), Qt::LocalTime));
    auto view = show(appearance, kPolishPage, page.model.get());
    ASSERT_TRUE(view);
    const QString expected = mainShellPagesFormat(QStringLiteral("grammarPolish.page.pause.pausedUntil "),
                                                  {QLocale().toString(QTime(13, 0), QLocale::ShortFormat)});
    EXPECT_EQ(find(*view, "pickerValue")->property("text").toString(), expected);
    expectReference(VisualTesting::grab(*view), QStringLiteral("grammar_polish_page_paused_light"));
}

TEST_F(MainShellPagesVisual, TogglesAndTheHowItWorksButtonReachTheModel)
{
    appearance.setForcedDark(false);
    PolishPage page(true, true, std::nullopt);
    int shown = 0;
    page.model->presentHowItWorks = [&] { ++shown; };
    auto view = show(appearance, kPolishPage, page.model.get());
    ASSERT_TRUE(view);
    click(*view, *find(*view, "grammarPolish.page.showOnHover.toggle"));
    EXPECT_FALSE(page.model->isShowOnHoverEnabled());
    click(*view, *find(*view, "grammarPolish.page.enable.toggle"));
    EXPECT_FALSE(page.model->isEnabled());
    VisualTesting::settle(*view);
    EXPECT_DOUBLE_EQ(find(*view, "showOnHoverRow")->opacity(), 0.5);
    click(*view, *find(*view, "grammarPolish.page.seeHowItWorks.btn"));
    EXPECT_EQ(shown, 1);

    // Another writer's change still reaches a toggle the user clicked.
    fdn::testing::runTask(page.observer->interactor->dictation()->polishEnabled->set(true));
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(find(*view, "grammarPolish.page.enable.toggle")->property("checked").toBool());
}

TEST_F(MainShellPagesVisual, TheHowItWorksModalClosesByEscapeBackdropAndButtonOnly)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto view = show(appearance, R"(
            import QtQuick
            import Vorela.MainShellPages
            GrammarPolishHowItWorksModal { width: 700; height: 560 }
        )",
                         nullptr);
        ASSERT_TRUE(view);
        QSignalSpy closed(view->rootObject(), SIGNAL(closeRequested()));
        EXPECT_DOUBLE_EQ(find(*view, "howItWorksCard")->scale(), 1);
        EXPECT_DOUBLE_EQ(find(*view, "backdrop")->opacity(), 0.4);
        QQuickItem* scene = find(*view, "demonstration");
        EXPECT_NEAR(scene->width() / scene->height(), 32.0 / 21.0, 0.01);
        // The drawn demonstration plays; held for the picture where the suggestion shows.
        EXPECT_EQ(scene->property("cornerRadius").toDouble(), 11);
        EXPECT_TRUE(scene->property("playing").toBool());
        scene->setProperty("playing", false);
        scene->setProperty("phase", 0.5);
        play(400ms);
        expectReference(VisualTesting::grab(*view), name("how_it_works_modal", dark));

        click(*view, *find(*view, "howItWorksCard"));
        EXPECT_EQ(closed.count(), 0) << "a click on the card";
        click(*view, *find(*view, "backdrop"), {5, 5});
        EXPECT_EQ(closed.count(), 1);
        click(*view, *find(*view, "grammarPolish.howItWorks.close.btn"));
        EXPECT_EQ(closed.count(), 2);
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(closed.count(), 3);
    }
}

// --- help dialog ---------------------------------------------------------------------------

TEST_F(MainShellPagesVisual, TheHelpDialogsRowsAndKeys)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        auto links = std::make_shared<pages_testing::RecordingLinks>();
        HelpDialogModel model(links);
        QStringList events;
        model.onOptionClicked = [&](const QString& option) { events << option; };
        model.onReportProblem = [&] { events << QStringLiteral("report"); };
        model.close = [&] { events << QStringLiteral("close"); };
        auto view = show(appearance, R"(
            import QtQuick
            import Vorela.DesignKit
            import Vorela.MainShellPages
            Rectangle {
                property alias model: dialog.model
                width: 480; height: 460
                color: VRLColor.surface_w_100
                HelpDialogView { id: dialog; anchors.centerIn: parent; focus: true }
            }
        )",
                         &model);
        ASSERT_TRUE(view);
        EXPECT_EQ(find(*view, "helpCard")->width(), 420);
        expectReference(VisualTesting::grab(*view), name("help_dialog", dark));

        click(*view, *find(*view, "reportRow"));
        click(*view, *find(*view, "faqRow"));
        click(*view, *find(*view, "emailRow"));
        click(*view, *find(*view, "doneButton"));
        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(
            events,
            (QStringList{"report", "open_faq", "close", "send_email", "close", "cancel", "close", "cancel", "close"}));
        EXPECT_EQ(links->helpCenterOpenings, 1);
        EXPECT_EQ(links->mails.size(), 1u);
    }
}

// --- report dialog and toast ---------------------------------------------------------------

struct ReportFixture
{
    fdn::FakeClock clock;
    std::shared_ptr<pages_testing::FakeReportProblemService> service =
        std::make_shared<pages_testing::FakeReportProblemService>();
    std::shared_ptr<pages_testing::RecordingLinks> links = std::make_shared<pages_testing::RecordingLinks>();
    ReportProblemViewModel model{service, 6s, links, clock};
};

const char* kReportDialog = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.MainShellPages
    Rectangle {
        id: host
        property var model
        property bool presented: true
        property int closes: 0
        width: 460; height: 380
        color: VRLColor.surface_w_100
        Loader {
            objectName: "presenter"
            anchors.centerIn: parent
            active: host.presented
            focus: true
            sourceComponent: ReportProblemDialogView {
                model: host.model
                focus: true
                onCloseRequested: { host.closes++; host.presented = false }
            }
        }
    }
)";

TEST_F(MainShellPagesVisual, TheReportDialogSendsOnlyAVisibleMessageAndClosesAtOnce)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        ReportFixture f;
        f.model.resetDraft(QUuid::createUuid());
        auto view = show(appearance, kReportDialog, &f.model);
        ASSERT_TRUE(view);
        EXPECT_EQ(find(*view, "subtitle")->property("text").toString(),
                  mainShellPagesText(QStringLiteral("reportProblem.dialog.header.session")));
        EXPECT_TRUE(find(*view, "placeholder")->isVisible());
        expectReference(VisualTesting::grab(*view), name("report_dialog_empty", dark));

        view->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        click(*view, *find(*view, "messageEdit"));
        type(*view, "   ");
        EXPECT_EQ(f.model.userMessage(), QStringLiteral("   ")) << "every change reaches the model";
        EXPECT_FALSE(find(*view, "sendButton")->isEnabled());
        click(*view, *find(*view, "sendButton"));
        EXPECT_TRUE(f.service->calls.empty());
        type(*view, "x");
        EXPECT_TRUE(find(*view, "sendButton")->isEnabled());
        VisualTesting::settle(*view);
        expectReference(VisualTesting::grab(*view), name("report_dialog_typed", dark));

        f.model.setUserMessage(QStringLiteral("Set from outside"));
        EXPECT_EQ(find(*view, "messageEdit")->property("text").toString(), QStringLiteral("Set from outside"));

        click(*view, *find(*view, "sendButton"));
        EXPECT_EQ(view->rootObject()->property("closes").toInt(), 1);
        EXPECT_EQ(f.model.toastJobs().size(), 1u);
        EXPECT_EQ(f.model.userMessage(), QString());
        EXPECT_FALSE(f.model.hasSessionContext());
        fdn::testing::runUntilIdle();
        ASSERT_EQ(f.service->calls.size(), 1u);
        EXPECT_EQ(f.service->calls[0].message, QStringLiteral("Set from outside"));
    }
}

TEST_F(MainShellPagesVisual, CancelAndEscapeEmptyTheDraftAndForgetTheSession)
{
    appearance.setForcedDark(false);
    ReportFixture f;
    for (const bool escape : {false, true}) {
        f.model.resetDraft(QUuid::createUuid());
        auto view = show(appearance, kReportDialog, &f.model);
        ASSERT_TRUE(view);
        f.model.setUserMessage(QStringLiteral("half written"));
        if (escape) {
            view->requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
            QTest::keyClick(view.get(), Qt::Key_Escape);
        } else {
            click(*view, *find(*view, "cancelButton"));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(view->rootObject()->property("closes").toInt(), 1);
        EXPECT_EQ(f.model.userMessage(), QString());
        EXPECT_FALSE(f.model.hasSessionContext());
        EXPECT_TRUE(f.model.toastJobs().empty());
    }
}

const char* kToast = R"(
    import QtQuick
    import Vorela.DesignKit
    import Vorela.MainShellPages
    Rectangle {
        property alias model: toast.model
        width: 400; height: 240
        color: VRLColor.surface_w_100
        ReportProblemToastView { id: toast; objectName: "toast"; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 22 }
    }
)";

TEST_F(MainShellPagesVisual, TheToastInEachStateAndForm)
{
    for (const bool dark : {false, true}) {
        appearance.setForcedDark(dark);
        ReportFixture f;
        f.model.setUserMessage(QStringLiteral("one"));
        f.model.submit();
        fdn::testing::runUntilIdle();
        auto view = show(appearance, kToast, &f.model);
        ASSERT_TRUE(view);
        QQuickItem* toast = find(*view, "toast");
        EXPECT_EQ(toast->width(), 280) << "a first report starts minimized";
        EXPECT_TRUE(find(*view, "minimizedForm")->isVisible());
        EXPECT_EQ(find(*view, "minimizedTitle")->property("maximumLineCount").toInt(), 1);

        click(*view, *find(*view, "expandButton"));
        VisualTesting::settle(*view);
        EXPECT_EQ(toast->width(), 360);
        EXPECT_FALSE(find(*view, "actions")->isVisible()) << "uploading: no action buttons";

        f.service->calls[0].answer.resolve(
            pages_testing::submission(QUuid(QStringLiteral("{6b1c1e36-6f73-4d86-9c8e-4f1e4f0f2a11}"))));
        fdn::testing::runUntilIdle();
        VisualTesting::settle(*view);
        EXPECT_TRUE(find(*view, "doneButton")->isVisible());
        EXPECT_FALSE(find(*view, "revealButton")->isVisible());
        EXPECT_FALSE(find(*view, "emailButton")->isVisible());
        pointerAway(*view);
        expectReference(VisualTesting::grab(*view, toast), name("toast_success", dark));

        f.model.dismissToast();
        f.model.setUserMessage(QStringLiteral("two"));
        f.model.submit();
        fdn::testing::runUntilIdle();
        f.service->calls[1].answer.resolve(
            ReportProblemFailure(QStringLiteral("The diagnostics were saved but could not be uploaded."),
                                 QUrl::fromLocalFile(QStringLiteral("/tmp/SupportBundles/report-1.zip")),
                                 QUrl(QStringLiteral("mailto:support@vorela.com?subject=Report"))));
        fdn::testing::runUntilIdle();
        VisualTesting::settle(*view);
        EXPECT_EQ(toast->width(), 360) << "a failure expands";
        EXPECT_TRUE(find(*view, "revealButton")->isVisible());
        EXPECT_TRUE(find(*view, "emailButton")->isVisible());
        EXPECT_FALSE(find(*view, "doneButton")->isVisible());
        pointerAway(*view);
        expectReference(VisualTesting::grab(*view, toast), name("toast_failure", dark));
        click(*view, *find(*view, "revealButton"));
        click(*view, *find(*view, "emailButton"));
        EXPECT_EQ(f.links->revealed.size(), 1u);
        EXPECT_EQ(f.links->mails.size(), 1u);
        // Nothing on the desktop showed the file: the card says where it is.
        EXPECT_FALSE(find(*view, "notShown")->isVisible());
        ASSERT_EQ(f.links->notShownAnswers.size(), 1u);
        f.links->notShownAnswers[0]({QStringLiteral("/tmp/SupportBundles/report-1.zip")});
        VisualTesting::settle(*view);
        EXPECT_TRUE(find(*view, "notShown")->isVisible());
        EXPECT_TRUE(find(*view, "notShown")
                        ->property("text")
                        .toString()
                        .endsWith(QStringLiteral("/tmp/SupportBundles/report-1.zip")));
        pointerAway(*view);
        expectReference(VisualTesting::grab(*view, toast), name("toast_failure_not_shown", dark));

        click(*view, *find(*view, "minimizeButton"));
        VisualTesting::settle(*view);
        EXPECT_EQ(toast->width(), 280);
        pointerAway(*view);
        expectReference(VisualTesting::grab(*view, toast), name("toast_failure_minimized", dark));
        click(*view, *find(*view, "minimizedDismissButton"));
        EXPECT_FALSE(f.model.hasToast());
    }
}

const char* kAnnouncement = R"(
    import QtQuick
    import Vorela.MainShellPages
    FeatureAnnouncementView {
        width: 900; height: 760
        announcement: ({ badgeText: "NEW", title: "Vorela Grammar Polishing", body: "Highlight text.",
                         primaryButtonTitle: "Try it out", secondaryButtonTitle: "Close" })
    }
)";

TEST_F(MainShellPagesVisual, TheAnnouncementClosesByEscapeBackdropAndIconAndItsButtonsSayWhich)
{
    auto view = show(appearance, kAnnouncement, nullptr);
    ASSERT_TRUE(view);
    QSignalSpy closed(view->rootObject(), SIGNAL(closeRequested()));
    QSignalSpy primary(view->rootObject(), SIGNAL(primary()));
    QSignalSpy secondary(view->rootObject(), SIGNAL(secondary()));
    EXPECT_DOUBLE_EQ(find(*view, "backdrop")->opacity(), 0.4);
    EXPECT_EQ(find(*view, "announcementCard")->width(), 600);
    EXPECT_EQ(find(*view, "announcementCard")->height(), 582);
    // The demonstration is drawn, not played: no video file is needed.
    EXPECT_NE(find(*view, "grammarPolishDemoScene"), nullptr);

    click(*view, *find(*view, "announcementCard"), {300, 200});
    EXPECT_EQ(closed.count() + primary.count() + secondary.count(), 0) << "a click on the card";
    click(*view, *find(*view, "backdrop"), {5, 5});
    click(*view, *find(*view, "announcement.close.btn"));
    EXPECT_EQ(closed.count(), 2);
    click(*view, *find(*view, "announcement.secondary.btn"));
    click(*view, *find(*view, "announcement.primary.btn"));
    EXPECT_EQ(secondary.count(), 1);
    EXPECT_EQ(primary.count(), 1);
    view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 3);
}

// The card's demonstration plays its steps in order, loop after loop, and holds still between
// them: no animation runs and no frame is drawn while nothing in it changes (a phase swept every
// frame redrew the whole window sixty times a second).
TEST_F(MainShellPagesVisual, TheAnnouncementsDemonstrationLoopsItsStepsAndDrawsNothingBetweenThem)
{
    auto view = show(appearance, kAnnouncement, nullptr);
    ASSERT_TRUE(view);
    QQuickItem* scene = find(*view, "grammarPolishDemoScene");
    ASSERT_TRUE(scene);
    const auto is = [scene](const char* step) { return scene->property(step).toBool(); };
    const auto moving = [scene] { return VisualTesting::runningAnimations(scene).filter(QStringLiteral("Animation")); };
    // A loop is 6 s: the suggestion rises 1.8 s in and goes with the polish 2.4 s later.
    ASSERT_TRUE(playUntil([&] { return is("suggesting"); }, 10s));
    EXPECT_TRUE(is("selected"));
    EXPECT_FALSE(is("polished"));
    play(400ms);
    EXPECT_TRUE(moving().isEmpty()) << moving().join(u'\n').toStdString();
    QSignalSpy frames(view.get(), &QQuickWindow::frameSwapped);
    play(1000ms);
    ASSERT_TRUE(is("suggesting")) << "the next step came within the second watched";
    EXPECT_EQ(frames.count(), 0);

    ASSERT_TRUE(playUntil([&] { return is("polished"); }, 10s));
    EXPECT_FALSE(is("suggesting"));
    // Back at the start, and round again.
    ASSERT_TRUE(playUntil([&] { return !is("polished") && !is("selected"); }, 10s));
    EXPECT_TRUE(playUntil([&] { return is("selected"); }, 10s));
}

// What the window's frames cost the GPU, from the pipeline's own counters (llvmpipe counts
// exactly): the fragments rasterized and those that passed the depth test, so were shaded.
class FragmentCounter
{
public:
    struct Frame
    {
        quint64 rasterized = 0;
        quint64 shaded = 0;
    };

    explicit FragmentCounter(QQuickWindow& window) : m_window(window)
    {
        QObject::connect(
            &window, &QQuickWindow::beforeFrameBegin, &window, [this] { begin(); }, Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::afterFrameEnd, &window, [this] { end(); }, Qt::DirectConnection);
    }
    ~FragmentCounter() { QObject::disconnect(&m_window, nullptr, &m_window, nullptr); }

    bool supported() const { return m_supported; }
    const std::vector<Frame>& frames() const { return m_frames; }

private:
    static constexpr GLenum fragmentShaderInvocations = 0x82F4;
    static constexpr GLenum samplesPassed = 0x8914;
    static constexpr GLenum queryResult = 0x8866;

    QOpenGLExtraFunctions* current()
    {
        auto* context = static_cast<QOpenGLContext*>(
            m_window.rendererInterface()->getResource(&m_window, QSGRendererInterface::OpenGLContextResource));
        if (!context || !context->makeCurrent(&m_window))
            return nullptr;
        m_supported = context->hasExtension("GL_ARB_pipeline_statistics_query");
        return m_supported ? context->extraFunctions() : nullptr;
    }
    void begin()
    {
        QOpenGLExtraFunctions* gl = current();
        if (!gl)
            return;
        if (!m_queries[0])
            gl->glGenQueries(2, m_queries);
        gl->glBeginQuery(fragmentShaderInvocations, m_queries[0]);
        gl->glBeginQuery(samplesPassed, m_queries[1]);
        m_counting = true;
    }
    void end()
    {
        if (!m_counting)
            return;
        m_counting = false;
        QOpenGLExtraFunctions* gl = current();
        if (!gl)
            return;
        gl->glEndQuery(fragmentShaderInvocations);
        gl->glEndQuery(samplesPassed);
        GLuint rasterized = 0;
        GLuint shaded = 0;
        gl->glGetQueryObjectuiv(m_queries[0], queryResult, &rasterized);
        gl->glGetQueryObjectuiv(m_queries[1], queryResult, &shaded);
        m_frames.push_back({rasterized, shaded});
    }

    QQuickWindow& m_window;
    GLuint m_queries[2] = {0, 0};
    bool m_supported = false;
    bool m_counting = false;
    std::vector<Frame> m_frames;
};

// The card over a page as the main window holds it: a backdrop, a rounded frame and cards on
// it, under the full-window overlay.
const char* kAnnouncementOverAPage = R"(
    import QtQuick
    import Vorela.AppUI
    import Vorela.DesignKit
    import Vorela.MainShellPages
    Item {
        width: 1024; height: 700
        Item {
            anchors.fill: parent
            VRLWindowBackdrop { anchors.fill: parent }
            Rectangle { x: 200; y: 48; width: 816; height: 644; radius: 24; color: VRLColor.surface_w_100 }
            Repeater {
                model: 4
                Rectangle {
                    x: 240; y: 100 + index * 140; width: 740; height: 120; radius: 16
                    color: VRLColor.backgroundSecondary
                }
            }
        }
        FullWindowOverlayContainer {
            opacity: 1
            card: FeatureAnnouncementView {}
        }
    }
)";

// With OpenGL each step of the demonstration draws the whole window again: what the card lies
// on comes from one texture and the card's opaque middle hides what lies under it, so a frame
// rasterizes the window's pixels less than four times and shades them less than twice (all of
// it drawn live under every step cost the idle program 1 s of CPU a minute on llvmpipe).
TEST_F(MainShellPagesVisual, TheAnnouncementsStepsOverAPageShadeTheWindowAboutOnce)
{
    auto view = show(appearance, kAnnouncementOverAPage, nullptr);
    ASSERT_TRUE(view);
    find(*view, "featureAnnouncementView")
        ->setProperty("announcement",
                      QVariantMap{{QStringLiteral("badgeText"), QStringLiteral("NEW")},
                                  {QStringLiteral("title"), QStringLiteral("Grammar Polishing")},
                                  {QStringLiteral("primaryButtonTitle"), QStringLiteral("Try it")}});
    VisualTesting::settle(*view);
    QQuickItem* scene = find(*view, "grammarPolishDemoScene");
    ASSERT_TRUE(scene);
    FragmentCounter counter(*view);
    // The highlight and then the suggestion come in, two frames each.
    ASSERT_TRUE(playUntil([scene] { return scene->property("suggesting").toBool(); }, 10s));
    play(400ms);
    ASSERT_FALSE(counter.frames().empty());
    ASSERT_TRUE(counter.supported()) << "the driver counts no fragments";
    const double pixels = double(view->width()) * view->height() * view->devicePixelRatio() * view->devicePixelRatio();
    // Measured: 5.6-5.7 and 4.8 times before, 2.9-3.0 and 1.3 after.
    for (const FragmentCounter::Frame& frame : counter.frames()) {
        EXPECT_LT(double(frame.rasterized) / pixels, 4.0);
        EXPECT_LT(double(frame.shaded) / pixels, 2.0);
    }
}

} // namespace
} // namespace vorela
