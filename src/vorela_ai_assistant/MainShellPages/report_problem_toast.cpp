#include "MainShellPages/report_problem_toast.h"

#include <QFileInfo>

namespace vorela {
namespace {

QString counted(const QString& stem, qsizetype count)
{
    if (count == 1)
        return mainShellPagesText(stem + QStringLiteral(".single"));
    return mainShellPagesFormat(stem + QStringLiteral(".multiple"), {QString::number(count)});
}

QString fragment(const char* name, qsizetype count)
{
    return counted(QStringLiteral("reportProblem.toast.fragment.") + QLatin1String(name), count);
}

QString minimizedFragment(const char* name, qsizetype count)
{
    return counted(QStringLiteral("reportProblem.toast.minimized.") + QLatin1String(name), count);
}

QString sentences(const QStringList& parts)
{
    return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

QString singleOrMultiple(const QString& stem, qsizetype jobs)
{
    return mainShellPagesText(stem + (jobs == 1 ? QStringLiteral(".single") : QStringLiteral(".multiple")));
}

} // namespace

std::vector<QUrl> reportProblemRevealableBundles(const std::vector<ReportProblemToastJob>& jobs)
{
    std::vector<QUrl> urls;
    for (const ReportProblemToastJob& job : jobs) {
        const ReportProblemFailure* failure = job.failure();
        if (!failure || !failure->localBundleURL())
            continue;
        if (std::find(urls.begin(), urls.end(), *failure->localBundleURL()) == urls.end())
            urls.push_back(*failure->localBundleURL());
    }
    return urls;
}

std::optional<ReportProblemToastPresentation> reportProblemToastPresentation(
    const std::vector<ReportProblemToastJob>& jobs)
{
    const qsizetype n = static_cast<qsizetype>(jobs.size());
    if (n == 0)
        return std::nullopt;
    qsizetype uploading = 0;
    qsizetype succeeded = 0;
    qsizetype failed = 0;
    for (const ReportProblemToastJob& job : jobs) {
        if (job.isUploading())
            ++uploading;
        else if (job.isSuccess())
            ++succeeded;
        else
            ++failed;
    }

    ReportProblemToastPresentation p;
    if (uploading > 0) {
        p.visualState = ReportProblemToastVisualState::uploading;
        p.title = singleOrMultiple(QStringLiteral("reportProblem.toast.uploading.title"), n);
        QStringList full;
        QStringList minimized;
        if (succeeded > 0) {
            full << fragment("sent", succeeded);
            minimized << minimizedFragment("sent", succeeded);
        }
        if (failed > 0) {
            full << fragment("needsAttention", failed);
            minimized << minimizedFragment("needsAttention", failed);
        }
        full << fragment("stillSending", uploading);
        minimized << minimizedFragment("stillSending", uploading);
        p.detail = n == 1 ? mainShellPagesText(QStringLiteral("reportProblem.toast.uploading.detail.single"))
                          : sentences(full);
        p.minimizedDetail = minimized.join(QStringLiteral(", "));
        return p;
    }

    if (failed > 0) {
        p.visualState = ReportProblemToastVisualState::failure;
        p.title = singleOrMultiple(QStringLiteral("reportProblem.toast.failure.title"), n);
        const ReportProblemFailure* only = n == 1 ? jobs.front().failure() : nullptr;
        if (only && only->localBundleURL())
            p.metadata = mainShellPagesFormat(QStringLiteral("reportProblem.toast.failure.metadata.savedLocally"),
                                              {QFileInfo(only->localBundleURL()->path()).fileName()});
        if (only) {
            p.detail = only->message();
        } else {
            QStringList full;
            if (succeeded > 0)
                full << fragment("sentSuccessfully", succeeded);
            full << fragment("couldNotBeSent", failed);
            p.detail = sentences(full);
        }
        QStringList minimized;
        if (succeeded > 0)
            minimized << minimizedFragment("sent", succeeded);
        minimized << minimizedFragment("needsAttention", failed);
        p.minimizedDetail = minimized.join(QStringLiteral(", "));
        const std::size_t bundles = reportProblemRevealableBundles(jobs).size();
        if (bundles == 1)
            p.revealActionLabel = mainShellPagesText(QStringLiteral("reportProblem.toast.action.reveal.single"));
        else if (bundles > 1)
            p.revealActionLabel = mainShellPagesText(QStringLiteral("reportProblem.toast.action.reveal.multiple"));
        const bool hasEmail = std::any_of(jobs.begin(), jobs.end(), [](const ReportProblemToastJob& job) {
            return job.failure() && job.failure()->supportEmailURL();
        });
        if (hasEmail)
            p.emailActionLabel = mainShellPagesText(QStringLiteral("reportProblem.toast.action.email"));
        return p;
    }

    p.visualState = ReportProblemToastVisualState::success;
    p.title = mainShellPagesText(QStringLiteral("reportProblem.toast.success.title"));
    if (n == 1) {
        const QUuid bundle = std::get<ReportProblemSubmission>(jobs.front().state).bundleId;
        p.metadata = mainShellPagesFormat(QStringLiteral("reportProblem.toast.success.metadata.reference"),
                                          {bundle.toString(QUuid::WithoutBraces).toUpper()});
    }
    p.detail = counted(QStringLiteral("reportProblem.toast.success.detail"), succeeded);
    p.minimizedDetail = counted(QStringLiteral("reportProblem.toast.success.minimized"), succeeded);
    return p;
}

} // namespace vorela
