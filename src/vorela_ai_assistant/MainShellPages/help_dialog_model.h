#pragma once
// The help dialog's choices: report a problem (handed back to the presenter), the help centre,
// a mail to support, or closing. The presenter owns the dialog's shown flag and closes it
// through `close`.

#include <QObject>

#include <functional>
#include <memory>

namespace vorela {

class SupportLinkOpening;

// Main thread. Every action runs at most once per user action.
class HelpDialogModel final : public QObject
{
    Q_OBJECT

public:
    explicit HelpDialogModel(std::shared_ptr<SupportLinkOpening> links, QObject* parent = nullptr);

    std::function<void()> onReportProblem = [] {};
    // The option's analytics value: "send_email", "open_faq" or "cancel"; the report row has none.
    std::function<void(const QString&)> onOptionClicked = [](const QString&) {};
    // Sets the presenter's flag to false.
    std::function<void()> close = [] {};

    Q_INVOKABLE void reportProblem();
    Q_INVOKABLE void openHelpCenter();
    Q_INVOKABLE void sendEmail();
    // Done and Escape.
    Q_INVOKABLE void done();

private:
    std::shared_ptr<SupportLinkOpening> m_links;
};

} // namespace vorela
