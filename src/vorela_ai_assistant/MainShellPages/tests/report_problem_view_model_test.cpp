// The report flow: sending closes the dialog at once, the toast follows every report, minimizes
// and expands, and clears itself six seconds after all reports went through.
#include "MainShellPages/report_problem_view_model.h"

#include "MainShellPages/support_links.h"

#include "page_test_doubles.h"

#include "Foundation/testing/run.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using pages_testing::FakeReportProblemService;
using pages_testing::RecordingLinks;
using pages_testing::submission;

class ReportProblemViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<FakeReportProblemService> service = std::make_shared<FakeReportProblemService>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    std::unique_ptr<ReportProblemViewModel> model = std::make_unique<ReportProblemViewModel>(service, 6s, links, clock);

    void send(const QString& message, std::optional<QUuid> session = {})
    {
        model->resetDraft(session);
        model->setUserMessage(message);
        model->submit();
        fdn::testing::runUntilIdle();
    }
    void answer(std::size_t call, FakeReportProblemService::Answer outcome)
    {
        service->calls.at(call).answer.resolve(std::move(outcome));
        fdn::testing::runUntilIdle();
    }
    // A report left waiting would keep its task, and the task its answer, for ever.
    void TearDown() override
    {
        for (const auto& call : service->calls)
            call.answer.resolve(std::runtime_error("the test ended"));
        fdn::testing::runUntilIdle();
        FakeClockTest::TearDown();
    }
};

TEST_F(ReportProblemViewModelTest, SendingClosesAtOnceAndStartsAMinimizedToast)
{
    const QUuid session = QUuid::createUuid();
    model->resetDraft(session);
    model->setUserMessage(QStringLiteral("  The pill froze.\n"));
    bool closedWhileSubmitting = false;
    model->submit([&] { closedWhileSubmitting = model->isSubmitting(); });
    EXPECT_TRUE(closedWhileSubmitting);
    EXPECT_FALSE(model->isSubmitting());
    EXPECT_EQ(model->userMessage(), QString());
    EXPECT_FALSE(model->selectedSessionId().has_value());
    ASSERT_EQ(model->toastJobs().size(), 1u);
    EXPECT_TRUE(model->toastJobs()[0].isUploading());
    EXPECT_TRUE(model->isToastMinimized());
    EXPECT_EQ(model->toastVisualState(), QStringLiteral("uploading"));

    fdn::testing::runUntilIdle();
    ASSERT_EQ(service->calls.size(), 1u);
    EXPECT_EQ(service->calls[0].message, QStringLiteral("The pill froze."));
    EXPECT_EQ(service->calls[0].session, session);
}

TEST_F(ReportProblemViewModelTest, CanSubmitNeedsAVisibleCharacter)
{
    model->setUserMessage(QStringLiteral(" \n\t \u2029"));
    EXPECT_FALSE(model->canSubmit());
    QSignalSpy changed(model.get(), &ReportProblemViewModel::canSubmitChanged);
    model->setUserMessage(QStringLiteral(" \n x"));
    EXPECT_TRUE(model->canSubmit());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ReportProblemViewModelTest, AGeneralReportUsesTheGeneralOperation)
{
    send(QStringLiteral("Something"));
    ASSERT_EQ(service->calls.size(), 1u);
    EXPECT_FALSE(service->calls[0].session.has_value());
    EXPECT_EQ(model->dialogHeaderText(), mainShellPagesText(QStringLiteral("reportProblem.dialog.header.generic")));
    model->resetDraft(QUuid::createUuid());
    EXPECT_EQ(model->dialogHeaderText(), mainShellPagesText(QStringLiteral("reportProblem.dialog.header.session")));
    EXPECT_EQ(model->dialogExpectationsDetailText(),
              mainShellPagesText(QStringLiteral("reportProblem.dialog.expectations.detail.session")));
}

TEST_F(ReportProblemViewModelTest, SuccessClearsTheToastSixSecondsLater)
{
    send(QStringLiteral("one"));
    answer(0, submission());
    EXPECT_EQ(model->toastVisualState(), QStringLiteral("success"));
    EXPECT_TRUE(model->isToastMinimized());
    clock.advance(5999ms);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->hasToast());
    clock.advance(1ms);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->hasToast());
    EXPECT_FALSE(model->isToastMinimized());
}

TEST_F(ReportProblemViewModelTest, DismissingCancelsTheCountdown)
{
    send(QStringLiteral("one"));
    answer(0, submission());
    model->dismissToast();
    EXPECT_FALSE(model->hasToast());
    send(QStringLiteral("two"));
    clock.advance(10s);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->hasToast()) << "an uploading toast stays";
}

TEST_F(ReportProblemViewModelTest, AFailureExpandsAndStays)
{
    send(QStringLiteral("one"));
    answer(0,
           ReportProblemFailure(QStringLiteral("Upload failed."), QUrl::fromLocalFile(QStringLiteral("/tmp/b.zip")),
                                QUrl(QStringLiteral("mailto:support@vorela.com"))));
    EXPECT_EQ(model->toastVisualState(), QStringLiteral("failure"));
    EXPECT_FALSE(model->isToastMinimized());
    EXPECT_EQ(model->toastDetail(), QStringLiteral("Upload failed."));
    clock.advance(60s);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->hasToast());

    model->openSupportEmail();
    model->revealBundles();
    EXPECT_EQ(links->mails, (std::vector<QUrl>{QUrl(QStringLiteral("mailto:support@vorela.com"))}));
    ASSERT_EQ(links->revealed.size(), 1u);
    EXPECT_EQ(links->revealed[0], (std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/b.zip"))}));
}

// A failed report's toast stays until dismissed, but over the page it was sent from only: a page
// the user moves on to shows none, and going back shows it again; a report sent from another
// page takes the toast there.
TEST_F(ReportProblemViewModelTest, TheToastBelongsToThePageItsReportWasSentFrom)
{
    model->setPage(QStringLiteral("home"));
    send(QStringLiteral("one"));
    answer(0, ReportProblemFailure(QStringLiteral("Upload failed."), std::nullopt, std::nullopt));
    EXPECT_TRUE(model->isToastShownHere());
    QSignalSpy changes(model.get(), &ReportProblemViewModel::toastChanged);

    model->setPage(QStringLiteral("dictation"));
    EXPECT_FALSE(model->isToastShownHere());
    EXPECT_TRUE(model->hasToast()) << "a failure stays until dismissed";
    EXPECT_EQ(changes.size(), 1);
    model->setPage(QStringLiteral("home"));
    EXPECT_TRUE(model->isToastShownHere());

    model->setPage(QStringLiteral("settings"));
    send(QStringLiteral("two"));
    EXPECT_TRUE(model->isToastShownHere());
    EXPECT_EQ(model->toastJobs().size(), 2u);
    model->setPage(QStringLiteral("home"));
    EXPECT_FALSE(model->isToastShownHere());
}

// Nothing on the desktop could show the file: the card says where it is, until its reports change.
TEST_F(ReportProblemViewModelTest, AFileNothingShowedIsNamedOnTheCard)
{
    send(QStringLiteral("one"));
    answer(0,
           ReportProblemFailure(QStringLiteral("Upload failed."),
                                QUrl::fromLocalFile(QStringLiteral("/home/ada/Bundles/b.zip")), std::nullopt));
    EXPECT_TRUE(model->toastNotShownText().isEmpty());
    model->revealBundles();
    ASSERT_EQ(links->notShownAnswers.size(), 1u);
    ASSERT_TRUE(links->notShownAnswers[0]) << "the model gives no way to say nothing showed it";
    QSignalSpy changed(model.get(), &ReportProblemViewModel::toastChanged);
    links->notShownAnswers[0]({QStringLiteral("/home/ada/Bundles/b.zip")});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->toastNotShownText(),
              QStringLiteral("No file manager could open it here. It is saved at:\n/home/ada/Bundles/b.zip"));

    send(QStringLiteral("two"));
    EXPECT_TRUE(model->toastNotShownText().isEmpty()) << "a new report's card starts without it";
    // A late answer for a card already dismissed says nothing.
    model->revealBundles();
    model->dismissToast();
    links->notShownAnswers.back()({QStringLiteral("/home/ada/Bundles/b.zip")});
    EXPECT_TRUE(model->toastNotShownText().isEmpty());
}

TEST_F(ReportProblemViewModelTest, AnOtherErrorShowsItsTextWithoutActions)
{
    send(QStringLiteral("one"));
    answer(0, std::runtime_error("The network connection was lost."));
    EXPECT_EQ(model->toastDetail(), QStringLiteral("The network connection was lost."));
    EXPECT_TRUE(model->toastRevealActionLabel().isEmpty());
    EXPECT_TRUE(model->toastEmailActionLabel().isEmpty());
    model->openSupportEmail();
    model->revealBundles();
    EXPECT_TRUE(links->mails.empty());
    EXPECT_TRUE(links->revealed.empty());
}

TEST_F(ReportProblemViewModelTest, TheCountdownStartsFromTheLastSuccess)
{
    send(QStringLiteral("one"));
    send(QStringLiteral("two"));
    answer(0, submission());
    clock.advance(10s);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->hasToast());
    answer(1, submission());
    clock.advance(5s);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(model->hasToast());
    clock.advance(1s);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->hasToast());
}

TEST_F(ReportProblemViewModelTest, AFailureThenASuccessStays)
{
    send(QStringLiteral("one"));
    send(QStringLiteral("two"));
    answer(0, ReportProblemFailure(QStringLiteral("No.")));
    answer(1, submission());
    clock.advance(30s);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model->toastVisualState(), QStringLiteral("failure"));
}

TEST_F(ReportProblemViewModelTest, AnOutcomeAfterDismissalIsDropped)
{
    send(QStringLiteral("one"));
    model->dismissToast();
    QSignalSpy toast(model.get(), &ReportProblemViewModel::toastChanged);
    answer(0, ReportProblemFailure(QStringLiteral("late")));
    EXPECT_FALSE(model->hasToast());
    EXPECT_EQ(toast.count(), 0);
}

TEST_F(ReportProblemViewModelTest, ToggleAndDismissWithoutJobsChangeNothing)
{
    QSignalSpy minimized(model.get(), &ReportProblemViewModel::isToastMinimizedChanged);
    QSignalSpy toast(model.get(), &ReportProblemViewModel::toastChanged);
    model->toggleToastMinimized();
    model->dismissToast();
    EXPECT_EQ(minimized.count(), 0);
    EXPECT_EQ(toast.count(), 0);
}

TEST_F(ReportProblemViewModelTest, AnExpandedToastStaysExpandedForTheNextReport)
{
    send(QStringLiteral("one"));
    model->toggleToastMinimized();
    EXPECT_FALSE(model->isToastMinimized());
    send(QStringLiteral("two"));
    EXPECT_FALSE(model->isToastMinimized());
}

TEST(ReportProblemViewModelFailure, AFailedReportOffersTheMailToSupport)
{
    ReportProblemViewModel model(std::make_shared<pages_testing::FailingReportProblemService>(), 6s);
    model.setUserMessage(QStringLiteral("Hello"));
    model.submit();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(model.toastVisualState(), QStringLiteral("failure"));
    EXPECT_EQ(model.toastDetail(), QStringLiteral("The diagnostics could not be uploaded."));
    ASSERT_TRUE(model.supportEmailURL().has_value());
    EXPECT_TRUE(isSupportMailLink(*model.supportEmailURL()));
    EXPECT_FALSE(model.toastEmailActionLabel().isEmpty());
}

} // namespace
} // namespace vorela
