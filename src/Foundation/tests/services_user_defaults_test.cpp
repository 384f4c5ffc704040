#include "Foundation/user_defaults.h"

#include "Foundation/bundle.h"
#include "Foundation/notification_center.h"
#include "Foundation/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fdn {
namespace {

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        paths::setRootOverride(root.path());
        UserDefaults::resetForTesting();
    }
    void TearDown() override
    {
        paths::setRootOverride(previousRoot);
        UserDefaults::resetForTesting();
    }

    // Re-reads every suite's file, as a new process would.
    void relaunch() { UserDefaults::resetForTesting(); }

    QString suitePath(const QString& suite) const
    {
        return paths::configDirectory() + QLatin1Char('/') + Bundle::identifier() + QLatin1Char('/') + suite
            + QStringLiteral(".json");
    }

    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QTemporaryDir root;
    QString previousRoot = paths::rootOverride();
};

TEST_F(UserDefaultsTest, ValuesSurviveARelaunchAndLiveInTheSuiteFile)
{
    auto suite = UserDefaults::suite(QStringLiteral("com.vorela.ai-assistant.user.u1"));
    ASSERT_TRUE(suite);
    suite->set(QStringLiteral("settings.general.appearanceMode"), QStringLiteral("dark"));
    suite->set(QStringLiteral("count"), 3);
    EXPECT_EQ(suite->filePath(), suitePath(QStringLiteral("com.vorela.ai-assistant.user.u1")));
    EXPECT_TRUE(QFile::exists(suite->filePath()));

    relaunch();
    EXPECT_EQ(suite->string(QStringLiteral("settings.general.appearanceMode")), QStringLiteral("dark"));
    EXPECT_EQ(suite->integer(QStringLiteral("count")), 3);
    suite->remove(QStringLiteral("count"));
    relaunch();
    EXPECT_FALSE(suite->object(QStringLiteral("count")));
}

TEST_F(UserDefaultsTest, TheApplicationsSettingsAreTheSuiteOfTheBundleIdentifier)
{
    EXPECT_EQ(UserDefaults::suite(Bundle::identifier())->filePath(), suitePath(Bundle::identifier()));
}

TEST_F(UserDefaultsTest, RefusedSuiteNames)
{
    for (const char* name : {"", ".", "..", "a/b", "../escape", "a\\b"})
        EXPECT_FALSE(UserDefaults::suite(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(UserDefaults::suite(QStringLiteral("ok.name")));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverWritten)
{
    auto suite = UserDefaults::suite(QStringLiteral("registered"));
    suite->registerDefaults({{QStringLiteral("flag"), true}, {QStringLiteral("speed"), 1.5}});
    EXPECT_TRUE(suite->boolValue(QStringLiteral("flag")));
    EXPECT_FALSE(suite->persistedObject(QStringLiteral("flag")));
    suite->set(QStringLiteral("speed"), 2.0);
    EXPECT_EQ(suite->doubleValue(QStringLiteral("speed")), 2.0);
    suite->remove(QStringLiteral("speed"));
    EXPECT_EQ(suite->doubleValue(QStringLiteral("speed")), 1.5);

    relaunch();
    EXPECT_FALSE(suite->object(QStringLiteral("flag")));
    QFile f(suite->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("flag"));
}

TEST_F(UserDefaultsTest, LenientReaders)
{
    auto d = UserDefaults::suite(QStringLiteral("lenient"));
    struct Case
    {
        QJsonValue stored;
        bool asBool;
        qint64 asInt;
        double asDouble;
        std::optional<QString> asString;
    };
    const Case cases[] = {
        {true, true, 1, 1.0, QStringLiteral("1")},
        {false, false, 0, 0.0, QStringLiteral("0")},
        {42, true, 42, 42.0, QStringLiteral("42")},
        {2.75, true, 2, 2.75, QStringLiteral("2.75")},
        {0, false, 0, 0.0, QStringLiteral("0")},
        {QStringLiteral("YES"), true, 1, 1.0, QStringLiteral("YES")},
        {QStringLiteral("true"), true, 1, 1.0, QStringLiteral("true")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral(" 12 "), true, 12, 12.0, QStringLiteral(" 12 ")},
        {QStringLiteral("3.9"), true, 3, 3.9, QStringLiteral("3.9")},
        {QStringLiteral("abc"), false, 0, 0.0, QStringLiteral("abc")},
        {QJsonArray{1}, false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        d->set(QStringLiteral("k"), c.stored);
        const QString what = QString::fromUtf8(QJsonDocument(QJsonArray{c.stored}).toJson(QJsonDocument::Compact));
        EXPECT_EQ(d->boolValue(QStringLiteral("k")), c.asBool) << what.toStdString();
        EXPECT_EQ(d->integer(QStringLiteral("k")), c.asInt) << what.toStdString();
        EXPECT_DOUBLE_EQ(d->doubleValue(QStringLiteral("k")), c.asDouble) << what.toStdString();
        EXPECT_EQ(d->string(QStringLiteral("k")), c.asString) << what.toStdString();
    }
    EXPECT_FALSE(d->boolValue(QStringLiteral("missing")));
    EXPECT_EQ(d->integer(QStringLiteral("missing")), 0);
    EXPECT_FALSE(d->string(QStringLiteral("missing")));
}

TEST_F(UserDefaultsTest, ACrashWhileWritingLeavesThePreviousContent)
{
    auto suite = UserDefaults::suite(QStringLiteral("crashy"));
    suite->set(QStringLiteral("kept"), QStringLiteral("before"));
    const QString path = suite->filePath();

    // A child process starts the same atomic write, puts half a document down, and dies.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("{\n  \"kept\" : \"af");
            file.flush();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Where the file system has no anonymous temporary files, the half-written copy stays
    // beside the real one under a temporary name.
    writeFile(path + QStringLiteral(".Xk3f9a"), "{\n  \"kept\" : \"af");

    relaunch();
    EXPECT_EQ(suite->string(QStringLiteral("kept")), QStringLiteral("before"));
    suite->set(QStringLiteral("kept"), QStringLiteral("after"));
    relaunch();
    EXPECT_EQ(suite->string(QStringLiteral("kept")), QStringLiteral("after"));
}

TEST_F(UserDefaultsTest, ACorruptFileIsMovedAsideNotOverwritten)
{
    const QString name = QStringLiteral("corrupt");
    const QString path = suitePath(name);
    writeFile(path, "{\"half\": ");
    auto suite = UserDefaults::suite(name);
    relaunch();
    EXPECT_FALSE(suite->object(QStringLiteral("half")));

    const QStringList aside =
        QDir(QFileInfo(path).absolutePath()).entryList({name + QStringLiteral(".json.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{\"half\": "));

    suite->set(QStringLiteral("fresh"), 1);
    relaunch();
    EXPECT_EQ(suite->integer(QStringLiteral("fresh")), 1);
}

TEST_F(UserDefaultsTest, ChangesAreAnnounced)
{
    auto center = std::make_shared<NotificationCenter>();
    auto suite = std::make_shared<UserDefaults>(QStringLiteral("announce"), center);
    std::vector<QString> keys;
    auto token = center->addObserver(UserDefaults::didChangeNotification, suite.get(), [&](const Notification& n) {
        EXPECT_EQ(n.userInfo.value(QStringLiteral("suite")).toString(), QStringLiteral("announce"));
        keys.push_back(n.userInfo.value(QStringLiteral("key")).toString());
    });
    suite->set(QStringLiteral("a"), 1);
    suite->set(QStringLiteral("a"), 1); // unchanged: no announcement
    suite->remove(QStringLiteral("a"));
    suite->remove(QStringLiteral("a")); // nothing to remove
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("a")}));
}

TEST_F(UserDefaultsTest, ChangesReachTheCentreGivenLaterAndOnlyFromThen)
{
    auto suite = UserDefaults::suite(QStringLiteral("announce-later"));
    auto center = std::make_shared<NotificationCenter>();
    std::vector<QString> keys;
    auto token = center->addObserver(UserDefaults::didChangeNotification, nullptr, [&](const Notification& n) {
        keys.push_back(n.userInfo.value(QStringLiteral("key")).toString());
    });
    suite->set(QStringLiteral("before"), 1);
    suite->postChangesOn(center);
    suite->set(QStringLiteral("after"), 1);
    suite->postChangesOn(nullptr);
    suite->set(QStringLiteral("gone"), 1);
    EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("after")}));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    auto suite = UserDefaults::suite(QStringLiteral("threads"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&suite, t] {
            for (int i = 0; i < 25; ++i)
                suite->set(QStringLiteral("k%1_%2").arg(t).arg(i), i);
        });
    }
    for (auto& t : threads)
        t.join();
    relaunch();
    EXPECT_EQ(suite->persistedKeys().size(), 100);
}

} // namespace
} // namespace fdn
