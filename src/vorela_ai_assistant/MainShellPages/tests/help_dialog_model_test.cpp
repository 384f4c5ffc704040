// The help dialog's rows: what each reports, opens and whether it closes the dialog.
#include "MainShellPages/help_dialog_model.h"

#include "page_test_doubles.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

struct HelpDialogTest : ::testing::Test
{
    HelpDialogTest()
    {
        model.onOptionClicked = [this](const QString& option) {
            // The option is reported before anything opens.
            events.push_back("option:" + option + QStringLiteral(" opened:")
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

} // namespace
} // namespace vorela
