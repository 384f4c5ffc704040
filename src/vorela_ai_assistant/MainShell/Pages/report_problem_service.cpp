#include "MainShell/Pages/report_problem_service.h"

#include "MainShell/Pages/main_shell_pages_strings.h"
#include "MainShell/Pages/support_links.h"

namespace vorela {
namespace {

ReportProblemFailure unavailable()
{
    return ReportProblemFailure(mainShellPagesText(QStringLiteral("reportProblem.service.unavailable")), std::nullopt,
                                supportMailLink(mainShellPagesText(QStringLiteral("reportProblem.email.subject"))));
}

} // namespace

QCoro::Task<ReportProblemSubmission> UnavailableReportProblemService::submitGeneralReport(QString)
{
    throw unavailable();
    co_return ReportProblemSubmission{};
}

QCoro::Task<ReportProblemSubmission> UnavailableReportProblemService::submitSessionReport(QString, QUuid)
{
    throw unavailable();
    co_return ReportProblemSubmission{};
}

} // namespace vorela
