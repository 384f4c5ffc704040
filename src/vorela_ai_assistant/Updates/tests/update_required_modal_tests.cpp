#include "Updates/update_required_modal.h"

#include "update_test_doubles.h"

namespace vorela::updates {
namespace {

using Case = AutoUpdateStatus::Case;

struct UpdateRequiredModalTest : ::testing::Test, testing::ServiceFixture
{
    UpdateRequiredModalTest() { service.start(); }
    AutoUpdateService service{dependencies()};
    UpdateAvailabilityViewModel viewModel{service};
    UpdateAvailabilitySurfaceBridge bridge{viewModel, [] {}};
    int supportOpened = 0;
    UpdateRequiredModalPresenter modal{bridge, viewModel, [this] { ++supportOpened; }};
    void set(Case status, bool mandatory, const QString& version = QStringLiteral("1.2"),
             std::optional<AutoUpdateFailureReason> reason = std::nullopt)
    {
        service.setUpdateStatus({status, AutoUpdateInfo{version, QStringLiteral("120"), mandatory}, reason});
    }
};

TEST_F(UpdateRequiredModalTest, OnlyAMandatoryUpdateShowsTheModalWhoseCardFollowsItsPhases)
{
    set(Case::available, false);
    EXPECT_FALSE(modal.shown());
    EXPECT_EQ(modal.card(), nullptr);

    int shownChanges = 0;
    QObject::connect(&modal, &UpdateRequiredModalPresenter::shownChanged, [&] { ++shownChanges; });
    set(Case::available, true);
    ASSERT_TRUE(modal.shown());
    ASSERT_NE(modal.cardModel(), nullptr);
    AppUI::UpdateRequiredModalModel* card = modal.cardModel();
    EXPECT_FALSE(card->isDownloading());

    set(Case::downloading, true);
    EXPECT_EQ(modal.cardModel(), card);
    EXPECT_TRUE(card->isDownloading());
    EXPECT_EQ(shownChanges, 1);

    // Up to date again: the modal goes, its card stays for the fade.
    set(Case::upToDate, false);
    EXPECT_FALSE(modal.shown());
    EXPECT_EQ(modal.cardModel(), card);
    EXPECT_EQ(shownChanges, 2);
}

TEST_F(UpdateRequiredModalTest, AnotherRequiredVersionGetsACardOfItsOwn)
{
    set(Case::available, true);
    ASSERT_NE(modal.cardModel(), nullptr);
    int cardChanges = 0;
    QObject::connect(&modal, &UpdateRequiredModalPresenter::cardChanged, [&] { ++cardChanges; });
    set(Case::available, true, QStringLiteral("1.3"));
    EXPECT_NE(modal.cardModel(), nullptr);
    EXPECT_EQ(cardChanges, 1);
    EXPECT_TRUE(modal.cardModel()->subtitle().contains(QStringLiteral("1.3")))
        << modal.cardModel()->subtitle().toStdString();
    EXPECT_FALSE(modal.cardModel()->subtitle().contains(QStringLiteral("1.2")));
}

TEST_F(UpdateRequiredModalTest, ThePrimaryActionMovesTheUpdateOnAndSupportOpensTheReport)
{
    set(Case::available, true);
    const int checksBefore = updater->backgroundChecks;
    modal.cardModel()->activatePrimary();
    // No offer is waiting: the surfaces' choice for "available" is a background session.
    EXPECT_EQ(updater->backgroundChecks, checksBefore + 1);

    set(Case::failed, true, QStringLiteral("1.2"), AutoUpdateFailureReason::abort);
    ASSERT_TRUE(modal.cardModel()->showsSecondary());
    modal.cardModel()->activateSecondary();
    EXPECT_EQ(supportOpened, 1);
}

} // namespace
} // namespace vorela::updates
