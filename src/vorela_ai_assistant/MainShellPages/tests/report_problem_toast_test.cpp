// What the report toast shows for each mix of sending, sent and failed reports.
#include "MainShellPages/report_problem_toast.h"

#include "page_test_doubles.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using pages_testing::submission;

QString t(const char* key)
{
    return mainShellPagesText(QString::fromLatin1(key));
}

QString f(const char* key, int count)
{
    return mainShellPagesFormat(QString::fromLatin1(key), {QString::number(count)});
}

ReportProblemToastJob uploading()
{
    return {QUuid::createUuid(), ReportProblemUploading{}, QDateTime::currentDateTimeUtc()};
}

ReportProblemToastJob succeeded(const QUuid& bundle = QUuid::createUuid())
{
    return {QUuid::createUuid(), submission(bundle), QDateTime::currentDateTimeUtc()};
}

ReportProblemToastJob failed(const char* message, std::optional<QUrl> bundle = {}, std::optional<QUrl> mail = {})
{
    return {QUuid::createUuid(), ReportProblemFailure(QString::fromUtf8(message), bundle, mail),
            QDateTime::currentDateTimeUtc()};
}

const QUrl kBundle = QUrl::fromLocalFile(QStringLiteral("/home/u/.local/share/vorela/SupportBundles/report-1.zip"));
const QUrl kMail(QStringLiteral("mailto:support@vorela.com?subject=Report"));

TEST(ReportProblemToast, NoJobsNoToast)
{
    EXPECT_FALSE(reportProblemToastPresentation({}).has_value());
}

TEST(ReportProblemToast, TheStringTableIsLoaded)
{
    EXPECT_NE(t("reportProblem.toast.success.title"), QStringLiteral("reportProblem.toast.success.title"));
}

struct Case
{
    const char* name;
    std::vector<ReportProblemToastJob> jobs;
    ReportProblemToastPresentation expected;
};

TEST(ReportProblemToast, PresentationFollowsTheJobs)
{
    using VS = ReportProblemToastVisualState;
    const QUuid bundle = QUuid::createUuid();
    const std::vector<Case> cases = {
        {"one uploading",
         {uploading()},
         {VS::uploading,
          t("reportProblem.toast.uploading.title.single"),
          t("reportProblem.toast.uploading.detail.single"),
          t("reportProblem.toast.minimized.stillSending.single"),
          {},
          {},
          {}}},
        {"uploading and failed",
         {uploading(), failed("Broken.", kBundle, kMail)},
         {VS::uploading,
          t("reportProblem.toast.uploading.title.multiple"),
          t("reportProblem.toast.fragment.needsAttention.single") + ". "
              + t("reportProblem.toast.fragment.stillSending.single") + ".",
          t("reportProblem.toast.minimized.needsAttention.single") + ", "
              + t("reportProblem.toast.minimized.stillSending.single"),
          {},
          {},
          {}}},
        {"two uploading, one sent",
         {uploading(), succeeded(), uploading()},
         {VS::uploading,
          t("reportProblem.toast.uploading.title.multiple"),
          t("reportProblem.toast.fragment.sent.single") + ". "
              + f("reportProblem.toast.fragment.stillSending.multiple", 2) + ".",
          t("reportProblem.toast.minimized.sent.single") + ", "
              + f("reportProblem.toast.minimized.stillSending.multiple", 2),
          {},
          {},
          {}}},
        {"one sent",
         {succeeded(bundle)},
         {VS::success,
          t("reportProblem.toast.success.title"),
          t("reportProblem.toast.success.detail.single"),
          t("reportProblem.toast.success.minimized.single"),
          mainShellPagesFormat(QStringLiteral("reportProblem.toast.success.metadata.reference"),
                               {bundle.toString(QUuid::WithoutBraces).toUpper()}),
          {},
          {}}},
        {"three sent",
         {succeeded(), succeeded(), succeeded()},
         {VS::success,
          t("reportProblem.toast.success.title"),
          f("reportProblem.toast.success.detail.multiple", 3),
          f("reportProblem.toast.success.minimized.multiple", 3),
          {},
          {},
          {}}},
        {"one failed with bundle and mail",
         {failed("The diagnostics could not be uploaded.", kBundle, kMail)},
         {VS::failure, t("reportProblem.toast.failure.title.single"),
          QStringLiteral("The diagnostics could not be uploaded."),
          t("reportProblem.toast.minimized.needsAttention.single"),
          mainShellPagesFormat(QStringLiteral("reportProblem.toast.failure.metadata.savedLocally"),
                               {QStringLiteral("report-1.zip")}),
          t("reportProblem.toast.action.reveal.single"), t("reportProblem.toast.action.email")}},
        {"one failed with neither",
         {failed("No bundle")},
         {VS::failure,
          t("reportProblem.toast.failure.title.single"),
          QStringLiteral("No bundle"),
          t("reportProblem.toast.minimized.needsAttention.single"),
          {},
          {},
          {}}},
        {"one sent, two failed on the same bundle",
         {succeeded(), failed("a", kBundle), failed("b", kBundle)},
         {VS::failure,
          t("reportProblem.toast.failure.title.multiple"),
          t("reportProblem.toast.fragment.sentSuccessfully.single") + ". "
              + f("reportProblem.toast.fragment.couldNotBeSent.multiple", 2) + ".",
          t("reportProblem.toast.minimized.sent.single") + ", "
              + f("reportProblem.toast.minimized.needsAttention.multiple", 2),
          {},
          t("reportProblem.toast.action.reveal.single"),
          {}}},
        {"two failed, two bundles",
         {failed("a", kBundle), failed("b", QUrl::fromLocalFile(QStringLiteral("/tmp/other.zip")), kMail)},
         {VS::failure,
          t("reportProblem.toast.failure.title.multiple"),
          f("reportProblem.toast.fragment.couldNotBeSent.multiple", 2) + ".",
          f("reportProblem.toast.minimized.needsAttention.multiple", 2),
          {},
          t("reportProblem.toast.action.reveal.multiple"),
          t("reportProblem.toast.action.email")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = reportProblemToastPresentation(c.jobs);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->visualState, c.expected.visualState);
        EXPECT_EQ(p->title, c.expected.title);
        EXPECT_EQ(p->detail, c.expected.detail);
        EXPECT_EQ(p->minimizedDetail, c.expected.minimizedDetail);
        EXPECT_EQ(p->metadata, c.expected.metadata);
        EXPECT_EQ(p->revealActionLabel, c.expected.revealActionLabel);
        EXPECT_EQ(p->emailActionLabel, c.expected.emailActionLabel);
    }
}

TEST(ReportProblemToast, RevealableBundlesAreTheFailuresOwnEachOnce)
{
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/tmp/other.zip"));
    const auto bundles = reportProblemRevealableBundles(
        {succeeded(), failed("a", kBundle), failed("b"), failed("c", kBundle), failed("d", other)});
    EXPECT_EQ(bundles, (std::vector<QUrl>{kBundle, other}));
}

} // namespace
} // namespace vorela
