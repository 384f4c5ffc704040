#include "MainShellPages/help_dialog_model.h"

#include "MainShellPages/report_problem_toast.h"
#include "MainShellPages/support_links.h"

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"

namespace vorela {

void trackHelpOptionClicked(AnalyticsService& analytics, HelpOption option)
{
    analytics.logRawEvent(analyticsEventName(QStringLiteral("help_option_clicked")),
                          {{QStringLiteral("option"), AnalyticsValue(fdn::rawValue(option))}});
}

HelpDialogModel::HelpDialogModel(std::shared_ptr<SupportLinkOpening> links, QObject* parent)
    : QObject(parent)
    , m_links(std::move(links))
{
}

void HelpDialogModel::reportProblem()
{
    onReportProblem();
}

void HelpDialogModel::openHelpCenter()
{
    onOptionClicked(HelpOption::open_faq);
    m_links->openHelpCenter();
    close();
}

void HelpDialogModel::sendEmail()
{
    onOptionClicked(HelpOption::send_email);
    const std::optional<QUrl> link = supportMailLink(mainShellPagesText(QStringLiteral("reportProblem.email.subject")));
    if (!link)
        return;
    m_links->openSupportMail(*link);
    close();
}

void HelpDialogModel::done()
{
    onOptionClicked(HelpOption::cancel);
    close();
}

} // namespace vorela
