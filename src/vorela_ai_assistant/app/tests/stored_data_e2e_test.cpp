// The real executable on a fresh home whose history file is damaged: the file is moved aside
// untouched, a new history starts, and the user is told where the old one is, in a desktop
// notification and in a line at the top of Home read over the accessibility bus. It runs under a
// session umask of 000, and what it keeps and caches is private all the same. A damaged settings
// file is moved aside the same way, and the signed-in user who finished onboarding starts signed
// in, in their own storage, without onboarding, also while the identity service is down.
#include "accessible_vorela.h"
#include "e2e_support.h"
#include "read_aloud_desktop.h"

#include "Database/app_database_schema.h"
#include "DatabaseKit/database_configuration.h"
#include "Settings/user_defaults_store.h"
#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/user_defaults.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <iostream>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

// The desktop's notification service, played by the test: it keeps what it is asked to show.
class NotificationServer final : public QDBusVirtualObject
{
public:
    struct Shown
    {
        QString summary;
        QString body;
    };

    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications"))
            return false;
        if (message.member() == QLatin1String("Notify") && message.arguments().size() == 8) {
            shown.append({message.arguments().at(3).toString(), message.arguments().at(4).toString()});
            connection.send(message.createReply(QVariant::fromValue(uint(shown.size()))));
            return true;
        }
        if (message.member() == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QStringList{QStringLiteral("body")}));
            return true;
        }
        return false;
    }

    QList<Shown> shown;
};

// Every folder and file at or below `folder` with a mode other than the private one.
QStringList widerThanPrivate(const QString& folder)
{
    QStringList found;
    QStringList paths{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : paths) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode))
            continue;
        const mode_t mode = info.st_mode & 07777;
        if (mode != (S_ISDIR(info.st_mode) ? 0700u : 0600u))
            found << QStringLiteral("%1 %2").arg(QString::number(mode, 8), path);
    }
    return found;
}

class StoredDataEndToEnd : public ::testing::Test
{
protected:
    void TearDown() override { ::umask(m_umask); }

    void SetUp() override
    {
        ASSERT_TRUE(startAccessibleDesktop(user, desktop));
        ASSERT_TRUE(notifications.start()) << "the notification service's name is taken";
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    // What a finished onboarding leaves in the user's own settings.
    void finishOnboarding()
    {
        const std::shared_ptr<fdn::UserDefaults> own = fdn::UserDefaults::suite(
            *UserDefaultsStore::suiteName(user.uid()));
        own->set(QStringLiteral("onboarding.fullFlowCompleted"), true);
        ASSERT_TRUE(own->synchronize());
    }

    // Until the run `pid` chose its window; its start's choices are all made once the shortcuts
    // listen.
    static void waitUntilTheStartChose(qint64 pid)
    {
        const auto chosen = [&] {
            const QByteArray logs = logsOfRun(pid);
            return logs.contains("Delayed initialization completed") || logs.contains("Onboarding: window shown");
        };
        ASSERT_TRUE(fdn::testing::eventually(chosen, 40s)) << logsOfRun(pid).toStdString();
        fdn::testing::eventually([&] { return shortcutsListen(logsOfRun(pid)); }, 20s);
    }

    Desktop desktop;
    SignedInUser user;
    NotificationServer notifications;
    statusbar::testing::SniHostProbe host;
    mode_t m_umask = ::umask(0);
};

TEST_F(StoredDataEndToEnd, ADamagedHistoryIsKeptAsideAndTheUserIsToldWhere)
{
    const QString storage = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(user.uid());
    ASSERT_TRUE(QDir().mkpath(storage));
    const QByteArray damaged = QByteArray("SQLite format 3") + QByteArray(1, '\0') + QByteArray(8176, 'Z');
    {
        QFile file(storage + QLatin1Char('/') + appDatabaseName() + QStringLiteral(".db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(damaged), damaged.size());
    }

    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();

    // The notification names the folder the damaged file was moved into, whole and unchanged.
    ASSERT_TRUE(fdn::testing::eventually([&] { return !notifications.shown.isEmpty(); }, 60s))
        << "no desktop notification";
    const NotificationServer::Shown told = notifications.shown.first();
    EXPECT_EQ(told.summary, QStringLiteral("Vorela could not read your history"));
    const QStringList kept = QDir(storage + QStringLiteral("/damaged")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    const QString folder = storage + QStringLiteral("/damaged/") + kept.first();
    EXPECT_TRUE(told.body.contains(folder)) << told.body.toStdString();
    QFile keptFile(folder + QLatin1Char('/') + appDatabaseName() + QStringLiteral(".db"));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), damaged);

    // Home says the same at its top, to a screen reader too.
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(vorela.logs()); }, 30s))
        << "the executable did not get ready";
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
    const QString line = QStringLiteral("Your history could not be read, so Vorela started a new one. The old files "
                                        "are kept, unchanged, in %1.")
                             .arg(folder);
    EXPECT_TRUE(vorela.shows({{QStringLiteral("label"), line}}));
    EXPECT_TRUE(vorela.quit());

    // The storage folder the test made 0777 was narrowed at start; what the program and its
    // libraries made (the new history, the damaged set's folder, Qt's and ONNX Runtime's caches)
    // was private from the start.
    QStringList checked{storage};
    const QString caches = fdn::paths::cachesDirectory();
    for (const QString& cache : QDir(caches).entryList({QStringLiteral("qtshadercache-*"), QStringLiteral("Vorela")},
                                                       QDir::Dirs | QDir::NoDotAndDotDot))
        checked << caches + QLatin1Char('/') + cache;
    if (QDir(caches + QStringLiteral("/Microsoft/DeveloperTools/.onnxruntime")).exists())
        checked << caches + QStringLiteral("/Microsoft/DeveloperTools/.onnxruntime");
    for (const QString& ours : checked)
        EXPECT_EQ(widerThanPrivate(ours).join(QLatin1Char('\n')).toStdString(), "");
    std::cout << "checked private: " << checked.join(QStringLiteral(", ")).toStdString() << std::endl;
}

// The program's settings file ruined in each way a disk or an editor leaves one, under a user
// signed in (the session in the keyring) who finished onboarding: each start finds the user again
// before it chooses a window, so no onboarding, the user's own storage and none for a signed-out
// user; the ruined file is kept aside as it was.
TEST_F(StoredDataEndToEnd, ADamagedSettingsFileKeepsTheSignedInUserOutOfOnboarding)
{
    ASSERT_NO_FATAL_FAILURE(finishOnboarding());
    const QString settings = fdn::UserDefaults::suite(fdn::Bundle::identifier())->filePath();
    QFile sound(settings);
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray whole = sound.readAll();
    sound.close();
    ASSERT_TRUE(whole.contains("signedInUser")) << whole.toStdString();
    QByteArray noise(4096, '\0');
    for (char& byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));
    // Never a JSON object: its first byte opens none.
    noise[0] = '\x07';
    const QString anonymous = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(
        UserDefaultsStore::anonymousUserId);

    const struct
    {
        const char* damage;
        QByteArray bytes;
    } cases[] = {{"random bytes", noise},
                 {"truncated", whole.left(whole.size() / 2)},
                 {"empty", QByteArray()},
                 {"a JSON array", QByteArray("[1,2,3]")}};
    for (const auto& ruined : cases) {
        SCOPED_TRACE(ruined.damage);
        // A case that failed must not hide the next one's fault.
        QDir(anonymous).removeRecursively();
        const QStringList keptBefore = QDir(QFileInfo(settings).absolutePath())
                                           .entryList({QFileInfo(settings).fileName() + QStringLiteral(".corrupt-*")});
        {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(ruined.bytes), ruined.bytes.size());
        }

        RunningVorela vorela(user, host);
        ASSERT_TRUE(vorela.started()) << vorela.error();
        const qint64 pid = vorela.processId();
        ASSERT_NO_FATAL_FAILURE(waitUntilTheStartChose(pid));
        // A moment more for anything that would still open a signed-out user's storage.
        fdn::testing::eventually([] { return false; }, 2s);
        const QByteArray logs = logsOfRun(pid);
        EXPECT_FALSE(logs.contains("Onboarding: window shown"));
        EXPECT_TRUE(logs.contains("Delayed initialization completed"));
        EXPECT_TRUE(logs.contains(QByteArray(QByteArray("Created settings accessor for user ") + user.uid().toUtf8())));
        EXPECT_FALSE(logs.contains("Created settings accessor for user anonymous"));
        EXPECT_FALSE(QDir(anonymous).exists()) << "a signed-out user's storage was made";
        EXPECT_TRUE(vorela.quit());

        QStringList kept = QDir(QFileInfo(settings).absolutePath())
                               .entryList({QFileInfo(settings).fileName() + QStringLiteral(".corrupt-*")});
        for (const QString& before : keptBefore)
            kept.removeOne(before);
        ASSERT_EQ(kept.size(), 1) << kept.join(QStringLiteral(", ")).toStdString();
        QFile keptFile(QFileInfo(settings).absolutePath() + QLatin1Char('/') + kept.first());
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), ruined.bytes);
    }
}

// The same with the identity service down at that start: the user starts signed in all the same,
// from the keyring, and the session is refreshed once the service is back.
TEST_F(StoredDataEndToEnd, ADamagedSettingsFileWithTheIdentityServiceDownKeepsTheUserSignedIn)
{
    ASSERT_NO_FATAL_FAILURE(finishOnboarding());
    const QString settings = fdn::UserDefaults::suite(fdn::Bundle::identifier())->filePath();
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write("[1,2,3]"), 7);
    }
    const QString anonymous = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(
        UserDefaultsStore::anonymousUserId);
    user.setIdentityDown(true);
    const int askedBefore = user.identityRefreshesAsked();
    const int grantedBefore = user.identityRefreshesGranted();

    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    const qint64 pid = vorela.processId();
    ASSERT_NO_FATAL_FAILURE(waitUntilTheStartChose(pid));
    // The service was asked and did not answer.
    ASSERT_TRUE(fdn::testing::eventually([&] { return user.identityRefreshesAsked() > askedBefore; }, 20s));
    EXPECT_EQ(user.identityRefreshesGranted(), grantedBefore);
    QByteArray logs = logsOfRun(pid);
    EXPECT_FALSE(logs.contains("Onboarding: window shown"));
    EXPECT_TRUE(logs.contains("Delayed initialization completed"));
    const QByteArray ownSettings = QByteArray("Created settings accessor for user ") + user.uid().toUtf8();
    EXPECT_TRUE(fdn::testing::eventually([&] { return logsOfRun(pid).contains(ownSettings); }, 20s));
    EXPECT_FALSE(logs.contains("Created settings accessor for user anonymous"));
    EXPECT_FALSE(logs.contains("Kept session confirmed by the identity service"));
    EXPECT_FALSE(QDir(anonymous).exists()) << "a signed-out user's storage was made";

    // Back: the next retry refreshes the session and the service confirms it.
    user.setIdentityDown(false);
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return logsOfRun(pid).contains("Kept session confirmed by the identity service"); }, 40s))
        << logsOfRun(pid).toStdString();
    EXPECT_GT(user.identityRefreshesGranted(), grantedBefore);
    logs = logsOfRun(pid);
    EXPECT_FALSE(logs.contains("Created settings accessor for user anonymous"));
    EXPECT_FALSE(logs.contains("Onboarding: window shown"));
    EXPECT_TRUE(vorela.quit());
    EXPECT_FALSE(QDir(anonymous).exists());
}

} // namespace
} // namespace vorela::e2e
