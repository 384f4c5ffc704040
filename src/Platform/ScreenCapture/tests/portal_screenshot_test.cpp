// The Screenshot portal's picture against a portal of our own on the test's private session bus:
// the file it names read and removed only inside the portal's scratch folder or when written for
// the request; a cancel, a refusal and an unreadable answer each said as such; whether a Wayland
// session may take the portal's picture.
#include "Platform/ScreenCapture/portal_screenshot.h"
#include "Platform/ScreenCapture/screen_capture.h"
#include "Platform/ScreenCapture/tests/off_the_main_thread.h"

#include "Platform/Portal/portal_request.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using namespace Platform::ScreenCapture;
using Platform::ScreenCapture::testing::offTheMainThread;

namespace {

class FakeScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit FakeScreenshotPortal(QDBusConnection bus) : m_bus(bus) {}

    bool refuse = false;
    uint code = 0;
    QString uri;
    // Run as the portal answers, as a portal writes its picture then.
    std::function<void()> beforeAnswer;
    QVariantMap lastOptions;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        lastOptions = options;
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you"));
            return {};
        }
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(20, this, [bus = m_bus, path, code = code, uri = uri, write = beforeAnswer]() mutable {
            if (write)
                write();
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << QVariantMap{{QStringLiteral("uri"), uri}};
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

class PortalScreenshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_portalBus.isConnected()) << "no session bus";
        ASSERT_TRUE(m_portalBus.registerService(QString::fromLatin1(Platform::Portal::desktopService)));
        ASSERT_TRUE(m_portalBus.registerObject(QString::fromLatin1(Platform::Portal::desktopPath), &portal,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(scratch.isValid() && user.isValid());
    }
    void TearDown() override
    {
        m_portalBus.unregisterObject(QString::fromLatin1(Platform::Portal::desktopPath));
        m_portalBus.unregisterService(QString::fromLatin1(Platform::Portal::desktopService));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    // A picture the portal "wrote": left half red, right half blue, as a PNG with alpha.
    static QString writePicture(const QTemporaryDir& folder)
    {
        QImage picture(64, 32, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        for (int y = 0; y < 32; ++y)
            for (int x = 32; x < 64; ++x)
                picture.setPixelColor(x, y, Qt::blue);
        const QString path = folder.filePath(QStringLiteral("Screenshot_1.png"));
        picture.save(path, "PNG");
        return path;
    }

    PortalShot take()
    {
        return fdn::testing::runTask(
            takePortalScreenshot(QDBusConnection::sessionBus(), {.timeout = 5s, .scratchFolders = {scratch.path()}}));
    }

    QDBusConnection m_portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                QStringLiteral("fake-portal"));
    FakeScreenshotPortal portal{m_portalBus};
    QTemporaryDir scratch;
    QTemporaryDir user;
};

TEST_F(PortalScreenshot, ReadsThePictureAsTheX11GrabGivesItAndRemovesTheScratchFile)
{
    const QString path = writePicture(scratch);
    portal.uri = QUrl::fromLocalFile(path).toString();
    const PortalShot shot = take();
    ASSERT_EQ(shot.status, PortalShotStatus::captured);
    EXPECT_EQ(shot.image.format(), QImage::Format_RGB32);
    EXPECT_EQ(shot.image.size(), QSize(64, 32));
    EXPECT_EQ(shot.image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(shot.image.pixelColor(40, 5), QColor(Qt::blue));
    EXPECT_FALSE(QFile::exists(path));
    // Asked without a dialog.
    EXPECT_FALSE(portal.lastOptions.value(QStringLiteral("interactive")).toBool());
}

TEST_F(PortalScreenshot, APictureOutsideTheScratchFolderIsTheUsersAndStays)
{
    const QString path = writePicture(user);
    portal.uri = QUrl::fromLocalFile(path).toString();
    EXPECT_EQ(take().status, PortalShotStatus::captured);
    EXPECT_TRUE(QFile::exists(path));

    // Nor through a link in the scratch folder pointing at it.
    const QString link = scratch.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(path, link));
    portal.uri = QUrl::fromLocalFile(link).toString();
    EXPECT_EQ(take().status, PortalShotStatus::captured);
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(PortalScreenshot, AnAddressWithoutAnAbsolutePathNamesNoFile)
{
    // Read, it would be a file of wherever we run, and could then be removed as a scratch file.
    const QString path = writePicture(scratch);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    for (const QString& uri : {QStringLiteral("file:Screenshot_1.png"), QStringLiteral("file:./Screenshot_1.png")}) {
        portal.uri = uri;
        EXPECT_EQ(take().status, PortalShotStatus::unreadable) << uri.toStdString();
        EXPECT_TRUE(QFile::exists(path));
    }
}

// KDE saves each shot among the user's pictures: a file the portal wrote for our request goes,
// a picture that was there before stays (above).
TEST_F(PortalScreenshot, APictureThePortalWroteForThisRequestGoesWherever)
{
    const QString path = user.filePath(QStringLiteral("Screenshot_1.png"));
    portal.uri = QUrl::fromLocalFile(path).toString();
    portal.beforeAnswer = [this] { writePicture(user); };
    const PortalShot shot = take();
    EXPECT_EQ(shot.status, PortalShotStatus::captured);
    EXPECT_EQ(shot.image.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PortalScreenshot, EachFailureIsSaidAsItIs)
{
    const QString garbage = scratch.filePath(QStringLiteral("garbage.png"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    struct Case
    {
        bool refuse;
        uint code;
        QString uri;
        PortalShotStatus expected;
    };
    const Case cases[] = {
        {false, 1, QString(), PortalShotStatus::cancelled},
        {true, 0, QString(), PortalShotStatus::refused},
        {false, 2, QString(), PortalShotStatus::refused},
        {false, 0, QStringLiteral("https://example.invalid/shot.png"), PortalShotStatus::unreadable},
        {false, 0, QUrl::fromLocalFile(garbage).toString(), PortalShotStatus::unreadable},
        {false, 0, QUrl::fromLocalFile(scratch.filePath(QStringLiteral("missing.png"))).toString(),
         PortalShotStatus::unreadable},
    };
    for (const Case& c : cases) {
        portal.refuse = c.refuse;
        portal.code = c.code;
        portal.uri = c.uri;
        const PortalShot shot = take();
        EXPECT_EQ(shot.status, c.expected) << c.uri.toStdString() << " code " << c.code;
        EXPECT_TRUE(shot.image.isNull());
    }
}

TEST_F(PortalScreenshot, TheBlockingFormRunsOffTheMainThread)
{
    const QString path = writePicture(scratch);
    portal.uri = QUrl::fromLocalFile(path).toString();
    const PortalShot shot = offTheMainThread(std::function<PortalShot()>([&] {
        return takePortalScreenshotNow(QDBusConnection::sessionBus(),
                                       {.timeout = 5s, .scratchFolders = {scratch.path()}});
    }));
    EXPECT_EQ(shot.status, PortalShotStatus::captured);
    EXPECT_EQ(shot.image.size(), QSize(64, 32));
}

// The portal's answer to the question whether it serves screenshots: its Screenshot version at
// once, an error at once (no such interface, as a portal without a screenshot backend says), or
// none within the asker's wait (a portal the bus is still starting with its backends).
class PortalProperties final : public QDBusVirtualObject
{
public:
    enum class Answer { version, noSuchInterface, late };
    explicit PortalProperties(QDBusConnection bus) : m_bus(bus) {}

    Answer answer = Answer::version;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.DBus.Properties")
            || message.member() != QStringLiteral("Get"))
            return false;
        switch (answer) {
        case Answer::version:
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            break;
        case Answer::noSuchInterface:
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such interface")));
            break;
        case Answer::late:
            // Well after the asker's wait: the portal's start has taken that long.
            QTimer::singleShot(8000, this, [bus = m_bus, message]() mutable {
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            });
            break;
        }
        return true;
    }

private:
    QDBusConnection m_bus;
};

// A portal that answers late is still starting, not refusing: the session may take its picture,
// whose own request waits for it. Only a portal that says it has no Screenshot refuses.
TEST(ScreenCapturePermission, OnWaylandOnlyAPortalWithoutScreenshotsRefusesNotOneStillStarting)
{
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", sessionType); });
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                              QStringLiteral("fake-portal-properties"));
    const auto leave = qScopeGuard(
        [] { QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal-properties")); });
    PortalProperties properties(portalBus);
    ASSERT_TRUE(portalBus.registerService(QString::fromLatin1(Platform::Portal::desktopService)));
    ASSERT_TRUE(portalBus.registerVirtualObject(QString::fromLatin1(Platform::Portal::desktopPath), &properties));
    struct Case
    {
        PortalProperties::Answer answer;
        bool permitted;
    };
    const Case cases[] = {
        {PortalProperties::Answer::version, true},
        {PortalProperties::Answer::noSuchInterface, false},
        {PortalProperties::Answer::late, true},
    };
    for (const Case& c : cases) {
        properties.answer = c.answer;
        // As the accessibility bridge asks.
        EXPECT_EQ(offTheMainThread(std::function<bool()>(&isScreenCapturePermitted)), c.permitted)
            << "answer " << int(c.answer);
    }
    portalBus.unregisterObject(QString::fromLatin1(Platform::Portal::desktopPath));
}

} // namespace

#include "portal_screenshot_test.moc"
