// The shortcut service on the real desktop (scripts/headless-desktop): keys typed through XTest
// by another process reach the service through the X11 keyboard layer, registered combinations
// are kept from the focused window, and another client's keyboard grab moves delivery to the
// hot-key path and back.

#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include "Foundation/executor.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/own_defaults.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

// X key codes of the server's evdev key map.
constexpr int xSpace = 65;
constexpr int xControlL = 37;
constexpr int xControlR = 105;
constexpr int xSuperL = 133;
constexpr int xA = 38;

constexpr int space = 49;
constexpr int carbonCommand = 0x100;
constexpr int carbonFn = 0x20000;

// A process that lives until its standard input closes (or it is killed).
class Peer
{
public:
    Peer(const QString& program, const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Tests run with Qt's offscreen platform; the peer's window must be a real X window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        m_ready = m_process.waitForStarted(5000) && waitForLine("ready");
    }
    ~Peer() { end(); }

    bool ready() const { return m_ready; }
    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Lines printed so far.
    QStringList lines()
    {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    bool waitForLine(const char* line)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (lines().contains(QString::fromLatin1(line)))
                return true;
            m_process.waitForReadyRead(100);
        }
        return false;
    }

    QProcess m_process;
    QString m_output;
    bool m_ready = false;
};

// XTest presses (true) and releases (false) of X key codes, from another process.
void type(std::initializer_list<std::pair<int, bool>> keys)
{
    QStringList arguments{QStringLiteral("type")};
    for (const auto& [keycode, down] : keys)
        arguments << QStringLiteral("%1:%2").arg(keycode).arg(down ? 1 : 0);
    Peer typist(QStringLiteral(VORELA_KEYBOARD_TEST_CLIENT), arguments);
    ASSERT_TRUE(typist.ready());
}

void settle(std::chrono::milliseconds d)
{
    // Nothing sleeps on it: each round runs jobs and events only.
    fdn::FakeClock clock;
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        fdn::testing::runUntilIdle(clock);
        std::this_thread::sleep_for(2ms);
    }
}

class ShortcutsServiceDesktopTest : public ::testing::Test
{
protected:
    fdn::FakeClock clock;
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
        window = std::make_unique<Peer>(QStringLiteral(VORELA_SHORTCUT_DESKTOP_PEER), QStringList{});
        ASSERT_TRUE(window->ready());
        keyboard = std::shared_ptr<Platform::Keyboard::KeyboardLayer>(Platform::Keyboard::createX11KeyboardLayer());
        ASSERT_TRUE(keyboard);
        std::weak_ptr<Platform::Keyboard::KeyboardLayer> weakKeyboard = keyboard;
        service = ShortcutsService::create(
            keyboard, nullptr,
            [weakKeyboard] {
            auto layer = weakKeyboard.lock();
            return layer && layer->canCreateTaps();
            },
            GestureThresholds{0.3, 0.4}, *defaults);
        auto stream = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(service->events());
        auto* sink = &events;
        auto body = [stream, sink](std::stop_token token) -> QCoro::Task<void> {
            while (auto event = co_await stream->next(token))
                sink->push_back(*event);
        };
        collector = fdn::spawn(fdn::mainExecutor(), std::move(body));
    }

    void TearDown() override
    {
        collector.cancel();
        if (service)
            service->stop();
        service.reset();
        fdn::testing::runUntilIdle(clock);
    }

    void startWith(std::vector<KeyComboPtr> combos)
    {
        service->updateConsumedShortcuts(combos);
        service->start();
        ASSERT_TRUE(service->isActive());
        settle(100ms);
    }

    std::vector<ShortcutAction::Kind> actionsOf(const QString& id, ShortcutDeliverySource source) const
    {
        std::vector<ShortcutAction::Kind> kinds;
        for (const auto& event : events)
            if (event.shortcut.id == id && event.deliverySource == source)
                kinds.push_back(event.action.kind());
        return kinds;
    }

    // Key presses the focused window got, as "key <Qt key> <Qt modifiers>" lines.
    QStringList windowKeys() { return window->lines().filter(QStringLiteral("key ")); }

    std::unique_ptr<Peer> window;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::shared_ptr<ShortcutsService> service;
    std::vector<ShortcutEvent> events;
    fdn::TaskHandle<void> collector;
};

constexpr auto tap = ShortcutAction::Kind::tap;
constexpr auto doubleTap = ShortcutAction::Kind::doubleTap;
constexpr auto holdStarted = ShortcutAction::Kind::holdStarted;
constexpr auto holdEnded = ShortcutAction::Kind::holdEnded;

TEST_F(ShortcutsServiceDesktopTest, TypedGesturesArriveAsDesignedAndNeverReachTheWindow)
{
    startWith({KeyCombo::make(space, carbonCommand)});
    const QString id = ShortcutsService::keyIdentifier(space, carbonCommand).id;

    // A hold.
    type({{xSuperL, true}, {xSpace, true}});
    settle(600ms);
    type({{xSpace, false}, {xSuperL, false}});
    settle(500ms);
    EXPECT_EQ(actionsOf(id, ShortcutDeliverySource::eventTap), (std::vector{holdStarted, holdEnded}));

    // A double tap: two short presses well inside 0.3 s of each other.
    events.clear();
    type({{xSuperL, true}, {xSpace, true}, {xSpace, false}});
    settle(100ms);
    type({{xSpace, true}, {xSpace, false}, {xSuperL, false}});
    settle(500ms);
    EXPECT_EQ(actionsOf(id, ShortcutDeliverySource::eventTap),
              (std::vector{holdStarted, holdEnded, tap, doubleTap, holdStarted, holdEnded, tap}));

    // Plain typing passes; the registered combination never did.
    type({{xA, true}, {xA, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return windowKeys().contains(QStringLiteral("key 65 0")); }));
    for (const auto& line : windowKeys())
        EXPECT_FALSE(line.startsWith(QStringLiteral("key 32 "))) << line.toStdString();
}

TEST_F(ShortcutsServiceDesktopTest, SuperTappedTwiceIsADoubledCommand)
{
    startWith({});
    type({{xSuperL, true}, {xSuperL, false}});
    settle(100ms);
    type({{xSuperL, true}, {xSuperL, false}});
    settle(500ms);

    // The double belongs to the doubled identifier: the lone one's pending double is cancelled.
    EXPECT_EQ(actionsOf(QStringLiteral("modifier_cmd"), ShortcutDeliverySource::eventTap),
              (std::vector{holdStarted, holdEnded, tap, holdStarted, holdEnded, tap}));
    EXPECT_EQ(actionsOf(QStringLiteral("doubled_cmd"), ShortcutDeliverySource::eventTap), (std::vector{doubleTap}));
}

TEST_F(ShortcutsServiceDesktopTest, LeftControlSpaceReachesTheWindowWhenRightControlSpaceIsRegistered)
{
    // Right Control is the fn key here.
    startWith({KeyCombo::make(space, carbonFn)});
    const QString id = ShortcutsService::keyIdentifier(space, carbonFn).id;

    // Given back to the window a moment after it came, Control still held as a hand holds it.
    type({{xControlL, true}, {xSpace, true}});
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return windowKeys().contains(QStringLiteral("key 32 %1").arg(int(Qt::ControlModifier))); }));
    type({{xSpace, false}, {xControlL, false}});
    settle(200ms);
    EXPECT_TRUE(actionsOf(id, ShortcutDeliverySource::eventTap).empty());

    type({{xControlR, true}, {xSpace, true}, {xSpace, false}, {xControlR, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return !actionsOf(id, ShortcutDeliverySource::eventTap).empty(); }));
    settle(200ms);
    int spaces = 0;
    for (const auto& line : windowKeys())
        if (line.startsWith(QStringLiteral("key 32 ")))
            ++spaces;
    EXPECT_EQ(spaces, 1);
}

TEST_F(ShortcutsServiceDesktopTest, ForeignGrabMovesDeliveryToHotKeysAndBackWithAnEpisodeSummary)
{
    std::vector<SecureInputEpisodeSummary> summaries;
    service->setOnSecureInputEpisodeEnd(
        [&summaries](const SecureInputEpisodeSummary& summary) { summaries.push_back(summary); });
    startWith({KeyCombo::make(space, carbonCommand)});
    const QString id = ShortcutsService::keyIdentifier(space, carbonCommand).id;

    auto prompt = std::make_unique<Peer>(QStringLiteral(VORELA_KEYBOARD_TEST_CLIENT), QStringList{"grab"});
    ASSERT_TRUE(prompt->ready());
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return service->isSecureInputActive() && service->carbonHotKeyRegistrar().registeredCount() == 1; }));

    type({{xSuperL, true}, {xSpace, true}, {xSpace, false}, {xSuperL, false}});
    EXPECT_TRUE(
        fdn::testing::eventually([&] { return actionsOf(id, ShortcutDeliverySource::carbonHotKey).size() >= 3; }));
    EXPECT_EQ(actionsOf(id, ShortcutDeliverySource::carbonHotKey), (std::vector{holdStarted, holdEnded, tap}));
    EXPECT_TRUE(actionsOf(id, ShortcutDeliverySource::eventTap).empty());

    prompt->end();
    ASSERT_TRUE(fdn::testing::eventually([&] { return summaries.size() == 1; }));
    EXPECT_EQ(summaries[0].delivered, 2);
    EXPECT_EQ(summaries[0].rejected, 0);
    EXPECT_EQ(summaries[0].registeredCount, 1);
    EXPECT_EQ(summaries[0].ineligibleCount, 0);
    EXPECT_TRUE(summaries[0].timeToReadyMs.has_value());
    EXPECT_EQ(service->carbonHotKeyRegistrar().registeredCount(), 0);

    // A press reaching the service by the tap within the arbiter's 50 ms of the hot-key press is
    // taken for that press's copy: a real second press comes later than that.
    settle(100ms);
    events.clear();
    type({{xSuperL, true}, {xSpace, true}, {xSpace, false}, {xSuperL, false}});
    EXPECT_TRUE(fdn::testing::eventually([&] { return actionsOf(id, ShortcutDeliverySource::eventTap).size() >= 3; }));
}

} // namespace
} // namespace ShortcutsKit
