// The lid switch action in force, and the lid as UPower's and logind's stand-ins on a private
// system bus tell it: their answers, their changes, their going, and a stranger's signal ignored.
#include "Platform/Power/lid_power.h"

#include "Platform/NetworkPath/testing/network_sandbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using NetworkPath::testing::MockNetworkManager;
using NetworkPath::testing::run;

TEST(LidSwitchCausesSleep, TheActionOfThePresentCaseDecides)
{
    const auto props = [](std::initializer_list<std::pair<const char*, QVariant>> values) {
        QVariantMap map;
        for (const auto& [name, value] : values)
            map.insert(QString::fromLatin1(name), value);
        return map;
    };
    const QString suspend = QStringLiteral("suspend");
    const QString ignore = QStringLiteral("ignore");
    const struct
    {
        const char* name;
        QVariantMap properties;
        std::optional<bool> expected;
    } cases[] = {
        {"nothing told", {}, std::nullopt},
        {"suspend", props({{"HandleLidSwitch", suspend}}), true},
        {"hibernate", props({{"HandleLidSwitch", QStringLiteral("hibernate")}}), true},
        {"hybrid sleep", props({{"HandleLidSwitch", QStringLiteral("hybrid-sleep")}}), true},
        {"suspend then hibernate", props({{"HandleLidSwitch", QStringLiteral("suspend-then-hibernate")}}), true},
        {"power off", props({{"HandleLidSwitch", QStringLiteral("poweroff")}}), true},
        {"lock only", props({{"HandleLidSwitch", QStringLiteral("lock")}}), false},
        {"ignore", props({{"HandleLidSwitch", ignore}}), false},
        {"not a text", props({{"HandleLidSwitch", true}}), std::nullopt},
        {"outside power has its own",
         props({{"HandleLidSwitch", suspend}, {"HandleLidSwitchExternalPower", ignore}, {"OnExternalPower", true}}),
         false},
        {"outside power unset falls back",
         props({{"HandleLidSwitch", suspend}, {"HandleLidSwitchExternalPower", QString()}, {"OnExternalPower", true}}),
         true},
        {"on battery the outside power action does not count",
         props({{"HandleLidSwitch", ignore}, {"HandleLidSwitchExternalPower", suspend}, {"OnExternalPower", false}}),
         false},
        {"docked has its own",
         props({{"HandleLidSwitch", suspend}, {"HandleLidSwitchDocked", ignore}, {"Docked", true}}), false},
        {"docked before outside power",
         props({{"HandleLidSwitchExternalPower", ignore},
                {"HandleLidSwitchDocked", suspend},
                {"Docked", true},
                {"OnExternalPower", true}}),
         true},
        {"docked without its action is unknown", props({{"HandleLidSwitch", suspend}, {"Docked", true}}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lidSwitchCausesSleep(c.properties), c.expected) << c.name;
}

// One python3-dbusmock stand-in on the private system bus, gone with the object.
class Mock
{
public:
    explicit Mock(QString service) : m_service(std::move(service)) {}
    ~Mock() { stop(); }

    bool start(const QStringList& arguments)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system")}
                             + arguments);
        if (!m_process->waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            QProcess ask;
            ask.start(QStringLiteral("gdbus"),
                      {QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("-d"),
                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("-o"), QStringLiteral("/"),
                       QStringLiteral("-m"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"), m_service});
            if (ask.waitForFinished(5000) && ask.readAll().contains("true"))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    bool call(const QString& path, const QString& method, const QStringList& arguments)
    {
        return run(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("-d"), m_service,
                               QStringLiteral("-o"), path, QStringLiteral("-m"), method}
                       + arguments);
    }

private:
    QString m_service;
    std::unique_ptr<QProcess> m_process;
};

const QString upowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString setProperty = QStringLiteral("org.freedesktop.DBus.Properties.Set");

LidPowerState lid(std::optional<bool> present, std::optional<bool> closed, std::optional<bool> causesSleep)
{
    return {true, present, closed, causesSleep};
}

std::string describe(const LidPowerState& state)
{
    const auto text = [](std::optional<bool> value) { return value ? (*value ? "true" : "false") : "none"; };
    return std::string("{available ") + (state.powerServiceAvailable ? "true" : "false") + ", present "
        + text(state.lidIsPresent) + ", closed " + text(state.lidIsClosed) + ", sleeps " + text(state.lidCausesSleep)
        + "}";
}

// Pumps the main thread until the power's state is `expected`; reports the last state otherwise.
::testing::AssertionResult reaches(const LidPower& power, const LidPowerState& expected)
{
    const QDeadlineTimer deadline(10000);
    while (power.state() != expected && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    if (power.state() == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "state " << describe(power.state()) << ", expected " << describe(expected);
}

class BusLidPowerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // python3-dbusmock comes with scripts/bootstrap: without it this test fails.
        ASSERT_TRUE(MockNetworkManager::available()) << "python3-dbusmock is missing: run scripts/bootstrap";
        ASSERT_TRUE(MockNetworkManager::ensureBus()) << "no private system bus could be started";
    }
};

TEST_F(BusLidPowerTest, FollowsTheLidAndTheSwitchActionAndForgetsThemWhenTheServicesGo)
{
    const auto power = makeBusLidPower();
    int changes = 0;
    const fdn::Subscription counting = power->observeChanges([&changes] { ++changes; });
    EXPECT_TRUE(reaches(*power, LidPowerState{})) << "nobody on the bus";

    Mock logind(QStringLiteral("org.freedesktop.login1"));
    ASSERT_TRUE(logind.start({QStringLiteral("--template"), QStringLiteral("logind")}));
    // The template has no lid switch: it is added, then set, as logind would announce it.
    ASSERT_TRUE(logind.call(logindPath, QStringLiteral("org.freedesktop.DBus.Mock.AddProperty"),
                            {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("HandleLidSwitch"),
                             QStringLiteral("<'ignore'>")}));
    ASSERT_TRUE(logind.call(logindPath, setProperty,
                            {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("HandleLidSwitch"),
                             QStringLiteral("<'suspend'>")}));
    // Without UPower the lid itself stays unknown.
    EXPECT_TRUE(reaches(*power, LidPowerState{false, std::nullopt, std::nullopt, true}));

    Mock upower(QStringLiteral("org.freedesktop.UPower"));
    ASSERT_TRUE(upower.start({QStringLiteral("--template"), QStringLiteral("upower"), QStringLiteral("-p"),
                              QStringLiteral("{\"LidIsPresent\": true, \"LidIsClosed\": false}")}));
    EXPECT_TRUE(reaches(*power, lid(true, false, true)));

    ASSERT_TRUE(upower.call(
        upowerPath, setProperty,
        {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("LidIsClosed"), QStringLiteral("<true>")}));
    EXPECT_TRUE(reaches(*power, lid(true, true, true)));
    ASSERT_TRUE(logind.call(logindPath, setProperty,
                            {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("HandleLidSwitch"),
                             QStringLiteral("<'lock'>")}));
    EXPECT_TRUE(reaches(*power, lid(true, true, false)));
    const int seen = changes;

    upower.stop();
    EXPECT_TRUE(reaches(*power, LidPowerState{false, std::nullopt, std::nullopt, false}));
    logind.stop();
    EXPECT_TRUE(reaches(*power, LidPowerState{}));
    EXPECT_EQ(changes, seen + 2) << "one notice per change";
}

TEST_F(BusLidPowerTest, ASignalFromAnotherSenderThanTheOwnerIsIgnored)
{
    Mock upower(QStringLiteral("org.freedesktop.UPower"));
    ASSERT_TRUE(upower.start({QStringLiteral("--template"), QStringLiteral("upower"), QStringLiteral("-p"),
                              QStringLiteral("{\"LidIsPresent\": true, \"LidIsClosed\": false}")}));
    const auto power = makeBusLidPower();
    ASSERT_TRUE(reaches(*power, lid(true, false, std::nullopt)));

    // Another client claims the lid closed on UPower's object, then the owner drops the lid.
    ASSERT_TRUE(run(QStringLiteral("gdbus"),
                    {QStringLiteral("emit"), QStringLiteral("--system"), QStringLiteral("-o"), upowerPath,
                     QStringLiteral("-s"), QStringLiteral("org.freedesktop.DBus.Properties.PropertiesChanged"),
                     QStringLiteral("org.freedesktop.UPower"), QStringLiteral("{'LidIsClosed': <true>}"),
                     QStringLiteral("@as []")}));
    ASSERT_TRUE(upower.call(
        upowerPath, setProperty,
        {QStringLiteral("org.freedesktop.UPower"), QStringLiteral("LidIsPresent"), QStringLiteral("<false>")}));
    EXPECT_TRUE(reaches(*power, lid(false, false, std::nullopt)));
}

} // namespace
} // namespace Platform
