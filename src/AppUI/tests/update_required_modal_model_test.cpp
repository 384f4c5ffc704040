#include "AppUI/app_ui_views.h"
#include "AppUI/update_required_modal_model.h"

#include "Foundation/l10n.h"

#include <gtest/gtest.h>

#include <limits>

namespace AppUI {
namespace {

using U = AppUpdateAvailabilityState;

TEST(UpdateProgressTest, FractionsAreClampedAndNeverNaN)
{
    struct Case
    {
        double progress;
        double fraction;
    };
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.42, 0.42}, Case{1.3, 1}, Case{-0.2, 0}, Case{nan, 0}, Case{inf, 1}, Case{-inf, 0}})
        EXPECT_EQ(UpdateProgress::clampedFraction(c.progress), c.fraction) << c.progress;
    EXPECT_EQ(UpdateProgress::fillWidth(1.3, 200), 200);
    EXPECT_EQ(UpdateProgress::fillWidth(0.5, nan), 0);
    EXPECT_EQ(UpdateProgress::sweepTravel(200, false), 140);
    EXPECT_EQ(UpdateProgress::sweepTravel(200, true), 0);
    EXPECT_EQ(UpdateProgress::sweepWidth(200), 60);
}

TEST(UpdateProgressTest, AccessibilityValueIsAWholePercentage)
{
    ASSERT_TRUE(loadStringTable());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(UpdateProgress::accessibilityValue(1.3, english), QStringLiteral("100%"));
    EXPECT_EQ(UpdateProgress::accessibilityValue(-0.2, english), QStringLiteral("0%"));
    EXPECT_EQ(UpdateProgress::accessibilityValue(0.426, english), QStringLiteral("43%"));
    EXPECT_EQ(UpdateProgress::accessibilityValue(std::nullopt, english), QStringLiteral("In progress"));
}

class UpdateRequiredModalModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(loadStringTable()); }

    std::unique_ptr<UpdateRequiredModalModel> model(U state, QStringList whatsNew = {})
    {
        return std::make_unique<UpdateRequiredModalModel>(
            std::move(state), QStringLiteral("3.2"), std::move(whatsNew), [this] { ++primary; }, [this] { ++support; });
    }
    int primary = 0;
    int support = 0;
};

TEST_F(UpdateRequiredModalModelTest, EachStateHasItsTextsAndActions)
{
    struct Case
    {
        U state;
        const char* title;
        const char* primaryTitle;
        bool appIcon;
        bool secondary;
    };
    for (const Case& c :
         {Case{U{U::Available{QStringLiteral("3.2")}}, "Update available", "Download and Install", true, false},
          Case{U{U::Downloading{0.3}}, "Update available", "Download and Install", true, false},
          Case{U{U::ReadyToRelaunch{}}, "Update available", "Relaunch to Update", true, false},
          Case{U{U::Failed{}}, "Update failed", "Try Again", false, true},
          Case{U{U::MoveToApplications{}}, "Move Vorela to your applications", "Move to Applications", false, false}}) {
        const auto m = model(c.state);
        EXPECT_EQ(m->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(m->primaryTitle(), QString::fromLatin1(c.primaryTitle));
        EXPECT_EQ(m->showsAppIcon(), c.appIcon);
        EXPECT_EQ(m->showsSecondary(), c.secondary);
    }
    EXPECT_EQ(model(U{U::Failed{}})->tileToken(), QStringLiteral("commonRed"));
    EXPECT_EQ(model(U{U::MoveToApplications{}})->tileToken(), QStringLiteral("commonOrange"));
}

TEST_F(UpdateRequiredModalModelTest, TheSubtitleNamesTheRequiredVersion)
{
    fdn::l10n::registerStrings(
        QStringLiteral("AppUI"),
        {{QStringLiteral("update.modal.versionRequired %@"), QStringLiteral("Version %@ is required")}});
    EXPECT_EQ(model(U{U::Failed{}})->subtitle(), QStringLiteral("Version 3.2 is required"));
    fdn::l10n::resetForTesting();
}

TEST_F(UpdateRequiredModalModelTest, WhatsNewOnlyWhileAnnouncingAndEqualLinesStay)
{
    const QStringList lines = {QStringLiteral("Faster"), QStringLiteral("Faster")};
    EXPECT_TRUE(model(U{U::Available{}}, lines)->showsWhatsNew());
    EXPECT_EQ(model(U{U::Available{}}, lines)->whatsNew().size(), 2);
    EXPECT_FALSE(model(U{U::Failed{}}, lines)->showsWhatsNew());
    EXPECT_FALSE(model(U{U::Available{}})->showsWhatsNew());
}

TEST_F(UpdateRequiredModalModelTest, ThePrimaryActionDoesNothingWhileDownloading)
{
    auto m = model(U{U::Downloading{std::nullopt}});
    m->activatePrimary();
    EXPECT_EQ(primary, 0);
    EXPECT_FALSE(m->progress().isValid());
    m->setState(U{U::Downloading{1.3}});
    EXPECT_EQ(m->progress().toDouble(), 1.0);
    m->setState(U{U::ReadyToRelaunch{}});
    m->activatePrimary();
    EXPECT_EQ(primary, 1);
}

TEST_F(UpdateRequiredModalModelTest, InTheFailedStateThePrimaryIsTryAgainAndTheSecondaryContactsSupport)
{
    auto m = model(U{U::Failed{}});
    m->activatePrimary(); // Return
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(support, 0);
    m->activateSecondary();
    EXPECT_EQ(support, 1);
    auto available = model(U{U::Available{}});
    available->activateSecondary();
    EXPECT_EQ(support, 1);
}

} // namespace
} // namespace AppUI
