#include "Shortcuts/application_shortcut_handler.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(QString::fromLatin1(name));
}

class FakeWindow final : public MainWindowController
{
public:
    explicit FakeWindow(QStringList& calls) : m_calls(calls) {}
    void showWindow() override { m_calls.push_back(QStringLiteral("showWindow")); }
    bool isWindowVisible() const override { return true; }

private:
    QStringList& m_calls;
};

// Keeps the order of what the shell was asked to do.
class FakeShell final : public MainShellCoordinator
{
public:
    FakeShell()
    {
        QObject::connect(&model, &AppNavigationModel::currentRouteChanged, [this] {
            calls.push_back(model.currentRoute() == AppRoute::settings && !model.trailParent()
                                ? QStringLiteral("navigate settings")
                                : QStringLiteral("navigate elsewhere"));
        });
    }
    std::shared_ptr<MainWindowController> mainWindowController() const override { return window; }
    AppNavigationModel& navigation() override { return model; }
    void trackSettingsOpened() override { calls.push_back(QStringLiteral("trackSettingsOpened")); }
    void openSettings() override { calls.push_back(QStringLiteral("openSettings")); }
    void show(const AppRoute&) override { calls.push_back(QStringLiteral("show")); }
    void openVoicePicker() override { calls.push_back(QStringLiteral("openVoicePicker")); }
    void openDictationPage(bool) override { calls.push_back(QStringLiteral("openDictationPage")); }
    QStringList calls;
    AppNavigationModel model;
    std::shared_ptr<MainWindowController> window = std::make_shared<FakeWindow>(calls);
};

constexpr int comma = 43, command = 0x100, shift = 0x200;

class ApplicationShortcutHandlerTest : public ::testing::Test
{
protected:
    static ShortcutContext context(std::optional<QString> source, int modifiers = command,
                                   ShortcutGesture gesture = ShortcutGesture::tap())
    {
        ShortcutContext c;
        c.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_43_mod_%1").arg(modifiers), comma, modifiers,
                                                      false};
        c.gesture = gesture;
        c.detectedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::UTC);
        c.sourceApplication = std::move(source);
        return c;
    }

    ApplicationShortcutHandler::Dependencies services() const
    {
        return {[shell = shell] { return shell; },
                [observability = std::make_shared<DefaultAppObservability>(telemetry)] { return observability; }};
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    ApplicationShortcutHandler handler{ShortcutsKit::KeyCombo::make(comma, command), services()};
};

TEST_F(ApplicationShortcutHandlerTest, TakesTheSettingsShortcutOnlyFromOurOwnWindows)
{
    const QString own = fdn::Bundle::identifier();
    EXPECT_TRUE(handler.canHandle(context(own)));
    EXPECT_TRUE(handler.canHandle(context(own, command, ShortcutGesture::holdStarted())));
    EXPECT_TRUE(handler.canHandle(context(own, command, ShortcutGesture::holdEnded(0.3))));
    EXPECT_FALSE(handler.canHandle(context(QStringLiteral("org.gnome.TextEditor"))));
    EXPECT_FALSE(handler.canHandle(context(std::nullopt)));
    EXPECT_FALSE(handler.canHandle(context(own, command | shift)));
    ApplicationShortcutHandler unset{nullptr, services()};
    EXPECT_FALSE(unset.canHandle(context(own)));
}

TEST_F(ApplicationShortcutHandlerTest, OpensTheSettingsPageAndReportsATap)
{
    const auto resolution = fdn::testing::runTask(
        handler.handle(context(fdn::Bundle::identifier(), command, ShortcutGesture::holdEnded(1))));
    EXPECT_EQ(resolution,
              (ShortcutDispatchResolution{QStringLiteral("settings"),
                                          QStringLiteral("application"),
                                          QStringLiteral("tap"),
                                          ShortcutDispatchOutcome::accepted,
                                          {}}));
    EXPECT_EQ(shell->calls,
              (QStringList{QStringLiteral("trackSettingsOpened"), QStringLiteral("showWindow"),
                           QStringLiteral("navigate settings")}));
    ASSERT_EQ(telemetry->events.size(), 1u);
    const auto& attributes = telemetry->events.front().attributes();
    EXPECT_EQ(*attributes.at(key("shortcut.name")).string(), QStringLiteral("settings"));
    EXPECT_EQ(*attributes.at(key("shortcut.domain")).string(), QStringLiteral("application"));
    EXPECT_EQ(*attributes.at(key("shortcut.activation_type")).string(), QStringLiteral("tap"));
    EXPECT_EQ(*attributes.at(key("shortcut.action_outcome")).string(), QStringLiteral("executed"));
}

TEST_F(ApplicationShortcutHandlerTest, WithoutAWindowControllerOnlyThePageChanges)
{
    shell->window = nullptr;
    fdn::testing::runTask(handler.handle(context(fdn::Bundle::identifier())));
    EXPECT_EQ(shell->calls, (QStringList{QStringLiteral("trackSettingsOpened"), QStringLiteral("navigate settings")}));
}

} // namespace
