// The unlock request against a Secret Service of the test's own on a private bus: whatever asks for
// the unlock while the desktop's prompt is open (the first locked read, a button, the tray) gets that
// one prompt, and a prompt that ended or never says so lets the next request through.

#include "Platform/Secrets/secret_service_watch_p.h"

#include "Foundation/testing/desktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// The service's side of an unlock: every Unlock wants a prompt of its own; the prompts shown are kept.
class PromptingService final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("ReadAlias")) {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")))));
            return true;
        }
        if (message.member() == QLatin1String("Unlock")) {
            const QDBusObjectPath prompt(QStringLiteral("/org/freedesktop/secrets/prompt/u%1").arg(++unlocks));
            connection.send(
                message.createReply({QVariant::fromValue(QList<QDBusObjectPath>{}), QVariant::fromValue(prompt)}));
            return true;
        }
        if (message.member() == QLatin1String("Prompt")) {
            shown << message.path();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    int unlocks = 0;
    QStringList shown;
};

class SecretServiceWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(5000)) << "dbus-daemon is missing: run scripts/bootstrap";
        const QDeadlineTimer deadline(10000);
        while (!address.contains('\n') && !deadline.hasExpired()) {
            bus.waitForReadyRead(100);
            address += bus.readAllStandardOutput();
        }
        address = address.trimmed();
        ASSERT_FALSE(address.isEmpty());
        serviceSide = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("secrets-service")));
        ASSERT_TRUE(serviceSide->registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &service,
                                                       QDBusConnection::SubPath));
        ASSERT_TRUE(serviceSide->registerService(kService));
    }
    void TearDown() override
    {
        watch.reset();
        serviceSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("secrets-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("secrets-watch"));
        bus.kill();
        bus.waitForFinished(5000);
    }

    SecretServiceWatch& makeWatch(std::chrono::milliseconds promptBound)
    {
        watch = std::make_unique<SecretServiceWatch>(
            [] {}, [] {}, QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("secrets-watch")),
            promptBound);
        return *watch;
    }

    void complete(const QString& prompt)
    {
        QDBusMessage completed = QDBusMessage::createSignal(prompt, kPromptInterface, QStringLiteral("Completed"));
        completed << true << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>{})));
        serviceSide->send(completed);
    }

    QProcess bus;
    QByteArray address;
    PromptingService service;
    std::unique_ptr<QDBusConnection> serviceSide;
    std::unique_ptr<SecretServiceWatch> watch;
};

TEST_F(SecretServiceWatchTest, RequestsWhileThePromptIsOpenShowNoSecondPrompt)
{
    SecretServiceWatch& unlocking = makeWatch(60s);
    unlocking.requestUnlock();
    ASSERT_TRUE(eventually([&] { return service.shown.size() == 1; })) << service.shown.size();
    // The unlock's reply is long back; the person has not answered the prompt yet.
    unlocking.requestUnlock();
    unlocking.requestUnlock();
    EXPECT_FALSE(eventually([&] { return service.shown.size() > 1; }, 500ms)) << service.shown.join(u' ').toStdString();
    EXPECT_EQ(service.unlocks, 1);

    // Dismissed: the next request asks again.
    complete(service.shown.first());
    EXPECT_TRUE(eventually([&] {
        unlocking.requestUnlock();
        return service.shown.size() == 2;
    })) << service.shown.size();
    EXPECT_NE(service.shown.at(1), service.shown.at(0));
}

TEST_F(SecretServiceWatchTest, APromptThatNeverCompletesHoldsBackRequestsOnlyForItsBound)
{
    SecretServiceWatch& unlocking = makeWatch(300ms);
    unlocking.requestUnlock();
    ASSERT_TRUE(eventually([&] { return service.shown.size() == 1; }));
    EXPECT_TRUE(eventually([&] {
        unlocking.requestUnlock();
        return service.shown.size() == 2;
    })) << "a lost Completed left the unlock asked for forever";
}

} // namespace
} // namespace Platform
