#include "VRLDesignKit/desktop_appearance_portal.h"

#include "Foundation/testing/desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace VRLDesignKit;
using fdn::testing::eventually;

namespace {

QVariant wrapped(const QVariant& value, int depth)
{
    QVariant v = value;
    for (int i = 0; i < depth; ++i)
        v = QVariant::fromValue(QDBusVariant(v));
    return v;
}

TEST(PortalValues, ColorSchemeIsTypeChecked)
{
    struct Case
    {
        const char* what;
        QVariant value;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"dark", wrapped(uint(1), 2), true},
        {"light", wrapped(uint(2), 1), false},
        {"no preference", wrapped(uint(0), 2), std::nullopt},
        {"unknown number", wrapped(uint(7), 2), std::nullopt},
        {"signed int", wrapped(int(1), 2), std::nullopt},
        {"string", wrapped(QStringLiteral("1"), 2), std::nullopt},
        {"bool", wrapped(true, 2), std::nullopt},
        {"nested too deep", wrapped(uint(1), 6), std::nullopt},
        {"empty", QVariant(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopPortal::prefersDarkFrom(c.value), c.expected) << c.what;
    EXPECT_EQ(DesktopPortal::boolFrom(wrapped(false, 2)), false);
    EXPECT_EQ(DesktopPortal::boolFrom(wrapped(uint(0), 2)), std::nullopt);
}

// A portal of our own on the session bus: answers Read from a table (a missing entry never
// answers) and sends SettingChanged on request.
class FakePortal : public QDBusVirtualObject
{
public:
    explicit FakePortal(const QString& connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
    }
    ~FakePortal() override
    {
        m_bus.unregisterObject(QString::fromUtf16(DesktopPortal::path));
        m_bus.unregisterService(m_name);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool publish(const QString& name)
    {
        m_name = name;
        return m_bus.registerVirtualObject(QString::fromUtf16(DesktopPortal::path), this)
            && m_bus.registerService(name);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != u"Read" || message.arguments().size() != 2)
            return false;
        const auto key = std::make_pair(message.arguments()[0].toString(), message.arguments()[1].toString());
        const auto it = answers.find(key);
        if (it == answers.end()) {
            message.setDelayedReply(true); // hangs
            return true;
        }
        connection.send(message.createReply(wrapped(it->second, 2)));
        return true;
    }
    void emitChange(const QString& nameSpace, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromUtf16(DesktopPortal::path),
                                                         QString::fromUtf16(DesktopPortal::settingsInterface),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << wrapped(value, 1);
        m_bus.send(signal);
    }

    std::map<std::pair<QString, QString>, QVariant> answers;

private:
    QDBusConnection m_bus;
    QString m_name;
};

const QString scheme = QString::fromUtf16(DesktopPortal::colorSchemeKey);
const QString appearanceNs = QString::fromUtf16(DesktopPortal::appearanceNamespace);
const QString animations = QString::fromUtf16(DesktopPortal::animationsKey);
const QString interfaceNs = QString::fromUtf16(DesktopPortal::interfaceNamespace);
// One name per process: test processes may share the bus.
const QString fakeName = QStringLiteral("com.vorela.test.FakePortal.p")
    + QString::number(QCoreApplication::applicationPid());

class PortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no session bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no session bus";
        }
        appearance.setPaletteWindowLightness(255);
    }

    DesktopAppearancePortal::Options options(std::chrono::milliseconds timeout = std::chrono::milliseconds(500))
    {
        DesktopAppearancePortal::Options o;
        o.service = fakeName;
        o.timeout = timeout;
        return o;
    }

    Appearance appearance;
};

TEST_F(PortalTest, ReadsTheSchemeAndTheAnimationSettingAtStart)
{
    FakePortal portal(QStringLiteral("fake-portal"));
    portal.answers[{appearanceNs, scheme}] = uint(1);
    portal.answers[{interfaceNs, animations}] = false;
    ASSERT_TRUE(portal.publish(fakeName));
    DesktopAppearancePortal follower(QDBusConnection::sessionBus(), appearance, options());
    follower.start();
    EXPECT_FALSE(appearance.isDark()); // nothing waited for
    ASSERT_TRUE(eventually([&] { return appearance.isDark() && appearance.reduceMotion(); }));
    EXPECT_EQ(appearance.name(), u"dark");
}

TEST_F(PortalTest, FollowsChangesOnlyFromThePortalAndOnlyOfTheRightType)
{
    FakePortal portal(QStringLiteral("fake-portal"));
    portal.answers[{appearanceNs, scheme}] = uint(2);
    portal.answers[{interfaceNs, animations}] = true;
    ASSERT_TRUE(portal.publish(fakeName));
    DesktopAppearancePortal follower(QDBusConnection::sessionBus(), appearance, options());
    follower.start();
    ASSERT_TRUE(eventually([&] { return appearance.desktop().prefersDark == false; }));

    // Qt adds the signal match without waiting for the bus: signals sent at once can pass it by,
    // so each step is sent until its effect shows.
    FakePortal impostor(QStringLiteral("impostor"));
    ASSERT_TRUE(eventually([&] {
        impostor.emitChange(appearanceNs, scheme, uint(1));
        portal.emitChange(appearanceNs, scheme, QStringLiteral("dark")); // wrong type: ignored
        portal.emitChange(interfaceNs, animations, false); // arrives after both
        return appearance.reduceMotion();
    }));
    EXPECT_FALSE(appearance.isDark());

    ASSERT_TRUE(eventually([&] {
        portal.emitChange(appearanceNs, scheme, uint(1));
        return appearance.isDark();
    }));
    ASSERT_TRUE(eventually([&] {
        portal.emitChange(appearanceNs, scheme, uint(0)); // no preference: the palette decides
        return !appearance.isDark();
    }));
    appearance.setPaletteWindowLightness(30);
    EXPECT_TRUE(appearance.isDark());
}

TEST_F(PortalTest, AHungOrMissingPortalLeavesTheFallbackAndNeverBlocks)
{
    FakePortal portal(QStringLiteral("fake-portal"));
    ASSERT_TRUE(portal.publish(fakeName)); // answers nothing
    appearance.setPaletteWindowLightness(20);
    DesktopAppearancePortal follower(QDBusConnection::sessionBus(), appearance,
                                     options(std::chrono::milliseconds(100)));
    QElapsedTimer clock;
    clock.start();
    follower.start();
    EXPECT_LT(clock.elapsed(), 50);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(appearance.desktop(), DesktopAppearance{});

    DesktopAppearancePortal absent(QDBusConnection::sessionBus(), appearance, [] {
        DesktopAppearancePortal::Options o;
        o.service = QStringLiteral("com.vorela.test.NoSuchPortal");
        return o;
    }());
    absent.start();
    fdn::testing::runUntilIdle();
    EXPECT_EQ(appearance.desktop(), DesktopAppearance{});
}

TEST_F(PortalTest, SavedModeForcesAndAutoFollows)
{
    appearance.setDesktop({true, std::nullopt});
    EXPECT_TRUE(appearance.isDark());
    appearance.applySavedMode(u"Light");
    EXPECT_FALSE(appearance.isDark());
    appearance.applySavedMode(u"dark"); // not a stored value: nothing changes
    EXPECT_FALSE(appearance.isDark());
    appearance.applySavedMode(u"");
    EXPECT_FALSE(appearance.isDark());
    appearance.applySavedMode(u"Dark");
    EXPECT_TRUE(appearance.isDark());
    appearance.setDesktop({false, std::nullopt});
    EXPECT_TRUE(appearance.isDark());
    appearance.applySavedMode(u"Auto");
    EXPECT_FALSE(appearance.isDark());
}

// The desktop's own portal (xdg-desktop-portal with its GTK back end): flipping the GNOME
// setting reaches us live. The portal runs on a session bus of the test's own: one that other
// tests activated on the shared bus keeps the desktop it was started for, which may not be GNOME.
// That bus activates only the portal, its back end and the settings store: the portal asks for
// other services at start (secrets among them) that would wait for the shared desktop's.
TEST_F(PortalTest, TheDesktopPortalFlipsLive)
{
    const QString systemServices = QStringLiteral("/usr/share/dbus-1/services/");
    const QStringList services{QStringLiteral("org.freedesktop.portal.Desktop.service"),
                               QStringLiteral("org.freedesktop.impl.portal.desktop.gtk.service"),
                               QStringLiteral("ca.desrt.dconf.service")};
    const bool present = std::all_of(services.begin(), services.end(),
                                     [&](const QString& name) { return QFile::exists(systemServices + name); });
    if (!present || QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
        || qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no desktop portal here";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString serviceFolder = folder.filePath(QStringLiteral("services"));
    ASSERT_TRUE(QDir().mkpath(serviceFolder));
    for (const QString& name : services)
        ASSERT_TRUE(QFile::copy(systemServices + name, serviceFolder + QLatin1Char('/') + name)) << name.toStdString();
    const QString address = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("bus"));
    QFile config(folder.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(address.toHtmlEscaped(), serviceFolder.toHtmlEscaped())
                     .toUtf8());
    ASSERT_TRUE(config.flush());
    config.close();
    ASSERT_EQ(config.error(), QFileDevice::NoError);
    // The portal picks its back end by the desktop it is started for. The bus passes its own
    // environment to the services it activates, and they find their session bus in it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess daemon;
    daemon.setProcessEnvironment(environment);
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    struct Stop
    {
        QProcess& process;
        ~Stop()
        {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    } stop{daemon};
    QByteArray printed; // once the bus accepts connections
    ASSERT_TRUE(eventually([&] {
        daemon.waitForReadyRead(50);
        printed += daemon.readAllStandardOutput();
        return printed.contains('\n');
    }));
    const QString connectionName = QStringLiteral("portal-test-bus");
    struct Disconnect
    {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{connectionName};
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(printed.trimmed()), connectionName);
    ASSERT_TRUE(bus.isConnected());

    auto setScheme = [&](const char* value) {
        QProcess gsettings;
        gsettings.setProcessEnvironment(environment);
        gsettings.start(QStringLiteral("gsettings"),
                        {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                         QStringLiteral("color-scheme"), QString::fromLatin1(value)});
        return gsettings.waitForFinished(10000) && gsettings.exitStatus() == QProcess::NormalExit
            && gsettings.exitCode() == 0;
    };
    ASSERT_TRUE(setScheme("prefer-light"));
    DesktopAppearancePortal follower(
        bus, appearance,
        DesktopAppearancePortal::Options{QString::fromUtf16(DesktopPortal::service), std::chrono::milliseconds(20000)});
    follower.start();
    // Activating the portal and its back end takes seconds on a busy machine.
    const std::chrono::seconds startLimit(20);
    ASSERT_TRUE(eventually([&] { return appearance.desktop().prefersDark == false; }, startLimit));
    ASSERT_TRUE(setScheme("prefer-dark"));
    EXPECT_TRUE(eventually([&] { return appearance.isDark(); }, startLimit));
}

} // namespace
