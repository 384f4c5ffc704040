#include "MainShellPages/help_dialog_model.h"

#include "MainShellPages/report_problem_toast.h"
#include "MainShellPages/support_links.h"

namespace vorela {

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
    onOptionClicked(QStringLiteral("open_faq"));
    m_links->openHelpCenter();
    close();
}

void HelpDialogModel::sendEmail()
{
    onOptionClicked(QStringLiteral("send_email"));
    const std::optional<QUrl> link = supportMailLink(mainShellPagesText(QStringLiteral("reportProblem.email.subject")));
    if (!link)
        return;
    m_links->openSupportMail(*link);
    close();
}

void HelpDialogModel::done()
{
    onOptionClicked(QStringLiteral("cancel"));
    close();
}

} // namespace vorela
