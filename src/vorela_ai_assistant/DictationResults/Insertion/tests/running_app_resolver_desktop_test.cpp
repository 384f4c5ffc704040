// Running applications found on a real X11 desktop and named by a desktop entry installed in a
// temporary data folder, in the language LANGUAGE asks for; the accessibility name and the
// window class where no entry is installed.
#include "DictationResults/Insertion/running_app_resolver.h"

#include "DictationResults/Insertion/tests/accessibility_desktop_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace vorela {
namespace {

namespace Bus = Platform::Accessibility;
using namespace AccessibilityKit;
using namespace std::chrono_literals;

// GLib reads the data folders once per process, so they are set before its first use.
class RunningAppResolverDesktopTest : public testing::AccessibilityDesktopTest
{
protected:
    static void SetUpTestSuite()
    {
        dataDir = new QTemporaryDir;
        QDir(dataDir->path()).mkpath(QStringLiteral("home/applications"));
        QDir(dataDir->path()).mkpath(QStringLiteral("system/applications"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDir->filePath(QStringLiteral("system"))));
    }
    static void TearDownTestSuite()
    {
        delete dataDir;
        dataDir = nullptr;
    }

    static void installEntry(const QString& id)
    {
        QFile file(dataDir->filePath(QStringLiteral("system/applications/%1.desktop").arg(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=true\nName=Test Field\nName[de]=Testfeld\n"
                   "Name[fr]=Champ d'essai\n");
    }

    // The application id the reader gives the started target: its window class.
    std::optional<Platform::RunningApplicationEntry> started(Bus::testing::TextTarget& target)
    {
        if (!startFocused(target, {QStringLiteral("--text"), QStringLiteral("x")}))
            return std::nullopt;
        const QDeadlineTimer deadline(5s);
        while (!deadline.hasExpired()) {
            for (const QString& id :
                 {QStringLiteral("Vorela_gtk_text_target"), QStringLiteral("vorela_gtk_text_target")}) {
                for (const Platform::RunningApplicationEntry& entry : reader->runningApplications(id)) {
                    if (entry.processIdentifier == qint32(target.processId()))
                        return entry;
                }
            }
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the target's window is not in the client list";
        return std::nullopt;
    }

    static inline QTemporaryDir* dataDir = nullptr;
    std::shared_ptr<Platform::RunningApplicationsReader> reader = Platform::systemRunningApplicationsReader();
    RunningAppResolver resolver{reader, RunningAppResolver::accessibilityNameThrough(access)};
};

TEST_F(RunningAppResolverDesktopTest, TheDesktopEntryNamesTheApplicationInTheUsersLanguage)
{
    Bus::testing::TextTarget first;
    const std::optional<Platform::RunningApplicationEntry> entry = started(first);
    ASSERT_TRUE(entry);
    Bus::testing::TextTarget second;
    ASSERT_TRUE(started(second));
    EXPECT_EQ(reader->runningApplications(entry->applicationId).size(), 2U) << "one entry per process";
    installEntry(entry->applicationId);

    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "de");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Testfeld"));
    qputenv("LANGUAGE", "fr:de");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Champ d'essai"));
    qputenv("LANGUAGE", "C");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Test Field"));
    qputenv("LANGUAGE", language);

    EXPECT_EQ(resolver.localizedName(QStringLiteral("org.vorela.NotRunning"), QStringLiteral("test")), std::nullopt);
}

TEST_F(RunningAppResolverDesktopTest, WithoutAnEntryTheAccessibilityNameThenTheWindowClass)
{
    Bus::testing::TextTarget target;
    const std::optional<Platform::RunningApplicationEntry> entry = started(target);
    ASSERT_TRUE(entry);
    ASSERT_EQ(reader->desktopEntryName(entry->applicationId + QStringLiteral("-none")), std::nullopt);
    EXPECT_FALSE(entry->windowClass.isEmpty());

    const RunningAppResolver::AccessibilityName accessibilityName = RunningAppResolver::accessibilityNameThrough(
        access);
    const std::optional<QString> busName = accessibilityName(entry->processIdentifier);
    ASSERT_TRUE(busName) << "GTK names its application on the bus";
    EXPECT_EQ(*busName, QStringLiteral("vorela_gtk_text_target"));

    // Under another id the same process has no entry: the name comes from the bus.
    class Renamed final : public Platform::RunningApplicationsReader
    {
    public:
        explicit Renamed(Platform::RunningApplicationEntry entry) : m_entry(std::move(entry)) {}
        std::vector<Platform::RunningApplicationEntry> runningApplications(const QString&) override
        {
            return {m_entry};
        }
        std::optional<QString> desktopEntryName(const QString&) override { return std::nullopt; }

    private:
        Platform::RunningApplicationEntry m_entry;
    };
    RunningAppResolver named(std::make_shared<Renamed>(*entry), accessibilityName);
    EXPECT_EQ(named.localizedName(QStringLiteral("any"), QStringLiteral("test")), *busName);
    ASSERT_TRUE(target.hang());
    RunningAppResolver hung(std::make_shared<Renamed>(*entry), accessibilityName);
    EXPECT_EQ(hung.localizedName(QStringLiteral("any"), QStringLiteral("test")), entry->windowClass)
        << "a hung application is named by its window class";
}

} // namespace
} // namespace vorela
