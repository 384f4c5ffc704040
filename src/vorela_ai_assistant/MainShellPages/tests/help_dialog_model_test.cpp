// The help dialog's rows: what each reports, opens and whether it closes the dialog.
#include "MainShellPages/help_dialog_model.h"

#include "page_test_doubles.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "MainShellPages/main_shell_pages_strings.h"

#include "Foundation/raw_value.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct HelpDialogTest : ::testing::Test
{
    HelpDialogTest()
    {
        model.onOptionClicked = [this](HelpOption option) {
            // The option is reported before anything opens.
            events.push_back(QStringLiteral("option:") + fdn::rawValue(option) + QStringLiteral(" opened:")
                             + QString::number(links->helpCenterOpenings + static_cast<int>(links->mails.size())));
        };
        model.onReportProblem = [this] { events.push_back(QStringLiteral("report")); };
        model.close = [this] { events.push_back(QStringLiteral("close")); };
    }
    std::shared_ptr<pages_testing::RecordingLinks> links = std::make_shared<pages_testing::RecordingLinks>();
    HelpDialogModel model{links};
    QStringList events;
};

TEST_F(HelpDialogTest, EachRowReportsOpensAndCloses)
{
    model.reportProblem();
    EXPECT_EQ(events, QStringList{"report"}) << "the presenter closes the dialog";
    events.clear();

    model.openHelpCenter();
    EXPECT_EQ(events, (QStringList{"option:open_faq opened:0", "close"}));
    EXPECT_EQ(links->helpCenterOpenings, 1);
    events.clear();

    model.sendEmail();
    EXPECT_EQ(events, (QStringList{"option:send_email opened:1", "close"}));
    ASSERT_EQ(links->mails.size(), 1u);
    EXPECT_TRUE(isSupportMailLink(links->mails[0]));
    events.clear();

    model.done();
    EXPECT_EQ(events, (QStringList{"option:cancel opened:2", "close"}));
}

TEST(HelpOptionTest, RawValuesRoundTrip)
{
    for (HelpOption option : {HelpOption::send_email, HelpOption::open_faq, HelpOption::cancel})
        EXPECT_EQ(fdn::fromRawValue<HelpOption>(fdn::rawValue(option)), option);
    EXPECT_FALSE(fdn::fromRawValue<HelpOption>(QStringLiteral("report")).has_value());
    EXPECT_FALSE(fdn::fromRawValue<HelpOption>(QString()).has_value());
}

TEST(HelpOptionTest, TheClickIsSentInDisplayForm)
{
    auto backend = std::make_shared<testing::RecordingAnalyticsBackend>();
    AnalyticsService analytics;
    analytics.setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela"), QStringLiteral("v"));
    trackHelpOptionClicked(analytics, HelpOption::open_faq);
    ASSERT_EQ(backend->events.size(), 1u);
    EXPECT_EQ(backend->events[0].name, QStringLiteral("Help Option Clicked"));
    EXPECT_EQ(backend->text(0, QStringLiteral("option")), QStringLiteral("open_faq"));
}

} // namespace
} // namespace vorela
