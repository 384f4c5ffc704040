// The request form against a portal of our own on the test's private session bus, on a
// connection of its own as a real portal would be.
#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char screenshotInterface[] = "org.freedesktop.portal.Screenshot";

enum class Answer {
    beforeTheReply,
    later,
    cancelledLater,
    never,
    refused,
};

class FakeScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    explicit FakeScreenshotPortal(QDBusConnection bus) : m_bus(bus) {}
    uint version() const { return 2; }

    Answer answer = Answer::beforeTheReply;
    QVariantMap lastOptions;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        lastOptions = options;
        if (answer == Answer::refused) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you"));
            return {};
        }
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        const uint code = answer == Answer::cancelledLater ? 1 : 0;
        auto respond = [bus = m_bus, path, code]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << QVariantMap{{QStringLiteral("uri"), QStringLiteral("file:///tmp/shot.png")}};
            bus.send(signal);
        };
        if (answer == Answer::beforeTheReply)
            respond();
        else if (answer != Answer::never)
            QTimer::singleShot(30, this, respond);
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

class PortalRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_portalBus.isConnected()) << "no session bus";
        ASSERT_TRUE(m_portalBus.registerService(QString::fromLatin1(Platform::Portal::desktopService)));
        ASSERT_TRUE(m_portalBus.registerObject(QString::fromLatin1(Platform::Portal::desktopPath), &portal,
                                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    }
    void TearDown() override
    {
        m_portalBus.unregisterObject(QString::fromLatin1(Platform::Portal::desktopPath));
        m_portalBus.unregisterService(QString::fromLatin1(Platform::Portal::desktopService));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    QCoro::Task<Platform::Portal::Response> screenshot(std::chrono::milliseconds timeout = 5s)
    {
        return Platform::Portal::request(QDBusConnection::sessionBus(), QString::fromLatin1(screenshotInterface),
                                         QStringLiteral("Screenshot"),
                                         {QString(), QVariantMap{{QStringLiteral("interactive"), false}}}, 1, timeout);
    }

    QDBusConnection m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("fake-portal"));
    FakeScreenshotPortal portal{m_portalBus};
};

TEST_F(PortalRequest, TheResponseArrivesWhetherItComesBeforeOrAfterTheReply)
{
    for (const Answer answer : {Answer::beforeTheReply, Answer::later}) {
        portal.answer = answer;
        const Platform::Portal::Response response = fdn::testing::runTask(screenshot());
        EXPECT_TRUE(response.succeeded());
        EXPECT_EQ(response.results.value(QStringLiteral("uri")).toString(), QStringLiteral("file:///tmp/shot.png"));
        // The caller's options travel with the token added.
        EXPECT_FALSE(portal.lastOptions.value(QStringLiteral("interactive")).toBool());
        EXPECT_TRUE(portal.lastOptions.value(QStringLiteral("handle_token")).toString().startsWith("vorela"));
    }
}

TEST_F(PortalRequest, ACancelledRequestSaysSo)
{
    portal.answer = Answer::cancelledLater;
    const Platform::Portal::Response response = fdn::testing::runTask(screenshot());
    EXPECT_EQ(response.code, Platform::Portal::Response::Code::cancelled);
    EXPECT_FALSE(response.succeeded());
}

TEST_F(PortalRequest, ARefusalOrSilenceIsAnErrorNotAResponse)
{
    portal.answer = Answer::refused;
    EXPECT_THROW(fdn::testing::runTask(screenshot()), Platform::Portal::PortalError);
    portal.answer = Answer::never;
    EXPECT_THROW(fdn::testing::runTask(screenshot(200ms)), Platform::Portal::PortalError);
}

TEST_F(PortalRequest, TheVersionIsReadOnlyForAPortalTheDesktopHas)
{
    const auto bus = QDBusConnection::sessionBus();
    EXPECT_EQ(fdn::testing::runTask(Platform::Portal::interfaceVersion(bus, QString::fromLatin1(screenshotInterface))),
              std::optional<uint>(2));
    EXPECT_EQ(fdn::testing::runTask(
                  Platform::Portal::interfaceVersion(bus, QStringLiteral("org.freedesktop.portal.Nothing"))),
              std::nullopt);
}

} // namespace

#include "portal_request_test.moc"
