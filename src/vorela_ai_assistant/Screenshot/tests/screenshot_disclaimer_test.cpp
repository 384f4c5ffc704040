#include "Screenshot/screenshot_disclaimer_coordinator.h"
#include "Screenshot/screenshot_permission.h"
#include "Screenshot/symbolic_hot_key_reader.h"

#include "Foundation/serial_queue.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace vorela::screenshot;
using Outcome = ScreenshotDisclaimerCoordinator::Outcome;
using Platform::ScreenshotShortcut::BindingReading;
using Status = BindingReading::Status;

namespace {

class RecordingBanners final : public BannerServiceType
{
public:
    void show(BannerContent content, std::optional<QString> id, BannerPlacement) override
    {
        shown.push_back({std::move(content), id.value_or(QString())});
    }
    bool showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement,
                    std::function<void(BannerDismissReason)>) override
    {
        shown.push_back({std::move(content), id.value_or(QString())});
        return true;
    }
    std::vector<std::pair<BannerContent, QString>> shown;
};

ScreenshotDisclaimerCoordinator::HotKeyRead answering(std::optional<SymbolicHotKey> hotKey)
{
    return [hotKey]() -> QCoro::Task<std::optional<SymbolicHotKey>> { co_return hotKey; };
}

} // namespace

TEST(ScreenshotDisclaimerTest, ASwitchedOffShortcutShowsTheBannerBeforeAnyCapture)
{
    struct Row
    {
        std::optional<SymbolicHotKey> hotKey;
        bool bails;
    };
    const Row rows[] = {
        {SymbolicHotKey{false, 0xff61, 5}, true},
        {SymbolicHotKey{true, 0xff61, 5}, false},
        {std::nullopt, false},
    };
    for (const auto& row : rows) {
        auto banners = std::make_shared<RecordingBanners>();
        ScreenshotDisclaimerCoordinator coordinator(banners, answering(row.hotKey));
        coordinator.report(Outcome::shortcutLikelyBlocked, QStringLiteral("main_app_shortcut"));
        EXPECT_EQ(fdn::testing::runTask(coordinator.shouldBailEarlyWithDisclaimer(QStringLiteral("main_app_shortcut"))),
                  row.bails);
        EXPECT_EQ(banners->shown.size(), row.bails ? 1u : 0u);
        EXPECT_EQ(coordinator.consecutiveBlockedCount(), 1);
    }
}

TEST(ScreenshotDisclaimerTest, RepeatedBlockedOutcomesShowTheBannerUntilAReadingStarts)
{
    struct Step
    {
        Outcome outcome;
        bool shown;
        std::int64_t count;
    };
    const std::vector<std::vector<Step>> sequences = {
        {{Outcome::shortcutLikelyBlocked, false, 1},
         {Outcome::shortcutLikelyBlocked, true, 2},
         {Outcome::shortcutLikelyBlocked, true, 3}},
        {{Outcome::shortcutLikelyBlocked, false, 1},
         {Outcome::userCancelled, false, 1},
         {Outcome::emptyOCR, false, 1},
         {Outcome::otherFailure, false, 1},
         {Outcome::shortcutLikelyBlocked, true, 2}},
        {{Outcome::shortcutLikelyBlocked, false, 1},
         {Outcome::ttsStarted, false, 0},
         {Outcome::shortcutLikelyBlocked, false, 1}},
        {{Outcome::ttsStarted, false, 0}, {Outcome::shortcutDisabled, true, 0}},
    };
    for (const auto& steps : sequences) {
        auto banners = std::make_shared<RecordingBanners>();
        ScreenshotDisclaimerCoordinator coordinator(banners, answering(std::nullopt));
        for (const auto& step : steps) {
            SCOPED_TRACE(outcomeName(step.outcome).toStdString());
            const auto before = banners->shown.size();
            EXPECT_EQ(coordinator.report(step.outcome, QStringLiteral("onboarding")), step.shown);
            EXPECT_EQ(banners->shown.size() - before, step.shown ? 1u : 0u);
            EXPECT_EQ(coordinator.consecutiveBlockedCount(), step.count);
        }
    }
}

TEST(ScreenshotDisclaimerTest, TheBannerOpensKeyboardSettingsOnlyWhereTheDesktopHasThem)
{
    auto banners = std::make_shared<RecordingBanners>();
    int opened = 0;
    ScreenshotDisclaimerCoordinator withSettings(banners, answering(std::nullopt), [&opened] { ++opened; });
    withSettings.report(Outcome::shortcutDisabled, QStringLiteral("main_app_shortcut"));
    ASSERT_EQ(banners->shown.size(), 1u);
    const auto& [content, id] = banners->shown.front();
    EXPECT_EQ(id, QStringLiteral("screenshot.shortcut.disclaimer"));
    EXPECT_EQ(content.autoDismissAfter, 10.0);
    EXPECT_TRUE(content.isDismissible);
    ASSERT_TRUE(content.primaryAction.has_value());
    EXPECT_EQ(content.primaryAction->id, QStringLiteral("open_keyboard_settings"));
    content.primaryAction->handler();
    EXPECT_EQ(opened, 1);

    ScreenshotDisclaimerCoordinator without(banners, answering(std::nullopt));
    EXPECT_FALSE(without.bannerContent().primaryAction.has_value());
}

TEST(SymbolicHotKeyReaderTest, TheDesktopsAreaScreenshotBindingAsHotKey31)
{
    struct Row
    {
        const char* name;
        BindingReading reading;
        std::optional<SymbolicHotKey> expected;
    };
    const Row rows[] = {
        {"switched off is a result", {Status::found, false, {0xff61, 5}, {}}, SymbolicHotKey{false, 0xff61, 5}},
        {"bound", {Status::found, true, {0xff61, 1}, {}}, SymbolicHotKey{true, 0xff61, 1}},
        {"no entry", {Status::noEntry, false, {}, {}}, std::nullopt},
        {"unreadable", {Status::unreadable, false, {}, {}}, std::nullopt},
        {"invalid", {Status::invalidEntry, false, {}, {}}, std::nullopt},
    };
    fdn::SerialQueue queue(QStringLiteral("test-hot-keys"));
    for (const auto& row : rows) {
        SymbolicHotKeyReader reader([&row] { return row.reading; }, &queue);
        EXPECT_EQ(fdn::testing::runTask(reader.readHotKey(31)), row.expected) << row.name;
    }
    SymbolicHotKeyReader reader([] { return BindingReading{Status::found, true, {0xff61, 1}, {}}; }, &queue);
    EXPECT_EQ(fdn::testing::runTask(reader.readHotKey(28)), std::nullopt);
}

TEST(ScreenshotPermissionTest, TheShortcutCountsAsEnabledOnlyWhenBoundAndSwitchedOn)
{
    struct Row
    {
        BindingReading reading;
        bool enabled;
    };
    const Row rows[] = {
        {{Status::found, true, {0xff61, 5}, {}}, true},
        {{Status::found, false, {0xff61, 5}, {}}, false},
        {{Status::noEntry, false, {}, {}}, false},
    };
    fdn::SerialQueue queue(QStringLiteral("test-permission"));
    for (const auto& row : rows) {
        auto reader = std::make_shared<SymbolicHotKeyReader>([&row] { return row.reading; }, &queue);
        DefaultScreenshotPermission permission(reader, [] { return false; });
        EXPECT_FALSE(permission.isScreenCaptureAllowed());
        EXPECT_EQ(fdn::testing::runTask(permission.isSystemScreenshotShortcutEnabled()), row.enabled);
    }
}
