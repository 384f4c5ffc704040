#include "MainShell/header_breadcrumb.h"

#include "MainShellContracts/main_shell_coordinator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vorela;
using DictationFlow::DictationSubRoute;

namespace {

const AppRoute dictionary = AppRoute::dictation(DictationSubRoute::dictionary);

std::vector<AppRoute> routes(std::initializer_list<AppRoute> list)
{
    return list;
}

TEST(AppRouteTest, DictationPagesDifferBySubRouteAndMapToTheirItems)
{
    EXPECT_NE(AppRoute::dictation(), dictionary);
    EXPECT_EQ(AppRoute::dictation(), AppRoute::dictation(std::nullopt));
    EXPECT_FALSE(AppRoute::home.subRoute());
    const std::vector<std::pair<AppRoute, const char*>> cases = {
        {AppRoute::home, "home"},
        {AppRoute::dictation(), "dictation"},
        {dictionary, "dictionary"},
        {AppRoute::textToSpeech, "textToSpeech"},
        {AppRoute::grammarPolish, "grammarPolish"},
        {AppRoute::shortcuts, "shortcuts"},
        {AppRoute::settings, "settings"},
        {AppRoute::account, "account"},
    };
    for (const auto& [route, name] : cases) {
        EXPECT_EQ(route.itemName(), QLatin1String(name));
        EXPECT_EQ(AppRoute::fromItemName(QLatin1String(name)), route) << name;
    }
    EXPECT_FALSE(AppRoute::fromItemName(QStringLiteral("history")));
}

TEST(AppNavigationModelTest, AFreshModelIsAtHomeAndIgnoresARequestForHome)
{
    AppNavigationModel model;
    QSignalSpy history(&model, &AppNavigationModel::historyChanged);
    QSignalSpy index(&model, &AppNavigationModel::historyIndexChanged);
    EXPECT_EQ(model.currentRoute(), AppRoute::home);
    EXPECT_EQ(model.history(), routes({AppRoute::home}));
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_FALSE(model.trailParent());

    model.navigate(AppRoute::home);
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(index.count(), 0);
}

TEST(AppNavigationModelTest, ARequestForTheCurrentPageOnlyReplacesTheTrailParent)
{
    AppNavigationModel model;
    model.navigate(AppRoute::textToSpeech);
    QSignalSpy history(&model, &AppNavigationModel::historyChanged);
    model.navigate(AppRoute::textToSpeech, AppRoute::home);
    EXPECT_EQ(model.history(), routes({AppRoute::home, AppRoute::textToSpeech}));
    EXPECT_EQ(model.trailParent(), AppRoute::home);
    EXPECT_EQ(history.count(), 0);
}

TEST(AppNavigationModelTest, AParentEqualToTheRouteIsStoredAsNone)
{
    AppNavigationModel model;
    model.navigate(dictionary, dictionary);
    EXPECT_FALSE(model.trailParent());
    EXPECT_EQ(model.currentRoute(), dictionary);
}

TEST(AppNavigationModelTest, TheHistoryKeepsTheLastFiftyPages)
{
    AppNavigationModel model;
    const AppRoute cycle[] = {AppRoute::dictation(), AppRoute::textToSpeech, AppRoute::shortcuts};
    for (int i = 0; i < 51; ++i)
        model.navigate(cycle[i % 3]);
    EXPECT_EQ(model.history().size(), 50U);
    EXPECT_EQ(model.historyIndex(), 49);
    // The initial Home and the first page are gone.
    EXPECT_EQ(model.history().front(), AppRoute::textToSpeech);
    EXPECT_EQ(model.currentRoute(), cycle[50 % 3]);
}

TEST(AppNavigationModelTest, TheDictationPageAndItsDictionaryAreSeparateEntries)
{
    AppNavigationModel model;
    model.navigate(AppRoute::dictation());
    model.navigate(dictionary, AppRoute::dictation());
    EXPECT_EQ(model.history(), routes({AppRoute::home, AppRoute::dictation(), dictionary}));
    EXPECT_EQ(model.trailParent(), AppRoute::dictation());
}

TEST(AppNavigationModelTest, TheParentCrumbStepsBackWhenThePreviousPageIsTheParent)
{
    AppNavigationModel model;
    model.navigate(AppRoute::textToSpeech, AppRoute::home);
    QSignalSpy index(&model, &AppNavigationModel::historyIndexChanged);
    QSignalSpy route(&model, &AppNavigationModel::currentRouteChanged);
    model.navigateToTrailParent();
    EXPECT_EQ(model.currentRoute(), AppRoute::home);
    EXPECT_EQ(model.history(), routes({AppRoute::home, AppRoute::textToSpeech}));
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_FALSE(model.trailParent());
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(route.count(), 1);

    // The next page drops the one stepped back from.
    model.navigate(AppRoute::shortcuts);
    EXPECT_EQ(model.history(), routes({AppRoute::home, AppRoute::shortcuts}));
    EXPECT_EQ(model.historyIndex(), 1);
}

TEST(AppNavigationModelTest, TheParentCrumbAppendsTheParentWhenThePreviousPageIsAnother)
{
    AppNavigationModel model;
    model.navigate(AppRoute::settings);
    model.navigate(AppRoute::textToSpeech);
    model.navigate(AppRoute::textToSpeech, AppRoute::home);
    model.navigateToTrailParent();
    EXPECT_EQ(model.history(), routes({AppRoute::home, AppRoute::settings, AppRoute::textToSpeech, AppRoute::home}));
    EXPECT_EQ(model.historyIndex(), 3);
    EXPECT_FALSE(model.trailParent());
}

TEST(AppNavigationModelTest, TheParentCrumbWithoutAParentChangesNothing)
{
    AppNavigationModel model;
    model.navigate(AppRoute::settings);
    QSignalSpy route(&model, &AppNavigationModel::currentRouteChanged);
    model.navigateToTrailParent();
    EXPECT_EQ(model.currentRoute(), AppRoute::settings);
    EXPECT_EQ(route.count(), 0);
}

TEST(HeaderBreadcrumbTest, ShowsTheParentTitleOnlyWithAParent)
{
    EXPECT_FALSE((HeaderBreadcrumb{std::nullopt, AppRoute::settings}.parentTitle()));
    const HeaderBreadcrumb dictionaryCrumb{AppRoute::dictation(), dictionary};
    EXPECT_EQ(dictionaryCrumb.parentTitle(), QStringLiteral("Dictation"));
    EXPECT_EQ(dictionaryCrumb.currentTitle(), QStringLiteral("Dictionary"));
}

} // namespace
