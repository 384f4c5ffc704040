#pragma once
// The help dialog's choices: report a problem (handed back to the presenter), the help centre,
// a mail to support, or closing. The presenter owns the dialog's shown flag and closes it
// through `close`.

#include "Foundation/raw_value.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vorela {

class AnalyticsService;
class SupportLinkOpening;

// The options the dialog reports; there is none for the report row.
enum class HelpOption { send_email, open_faq, cancel };
constexpr std::array<std::string_view, 3> fdnRawValues(const HelpOption*)
{
    return {"send_email", "open_faq", "cancel"};
}

// "help_option_clicked" with "option" = the option's raw value.
void trackHelpOptionClicked(AnalyticsService& analytics, HelpOption option);

// Main thread. Every action runs at most once per user action.
class HelpDialogModel final : public QObject
{
    Q_OBJECT

public:
    explicit HelpDialogModel(std::shared_ptr<SupportLinkOpening> links, QObject* parent = nullptr);

    std::function<void()> onReportProblem = [] {};
    std::function<void(HelpOption)> onOptionClicked = [](HelpOption) {};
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
