// "Show file" on the card of a report that was not sent: the bundle the report's own builder wrote
// reaches the desktop's file manager (a stand-in on the test's private session bus); without one,
// or when it refuses, the bundle's folder goes to its default application if that is a file
// manager, and when that fails too the card says where the file is.
#include "Composition/main_window_pages_registrations.h"
#include "Composition/problem_report_registrations.h"

#include "MainShellPages/report_problem_service.h"
#include "MainShellPages/report_problem_view_model.h"
#include "MainShellPages/support_links.h"

#include "Foundation/paths.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;
    bool refuses = false;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&)
    {
        shown.push_back(uris);
        if (refuses)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show these"));
    }
};

constexpr auto fileManagerName = "org.freedesktop.FileManager1";

// A report whose upload fails after the real builder wrote its bundle, as one without a
// network does.
class UnsentReportService final : public ReportProblemServicing
{
public:
    explicit UnsentReportService(std::shared_ptr<SupportBundleBuilding> builder) : m_builder(std::move(builder)) {}
    QCoro::Task<ReportProblemSubmission> submitGeneralReport(QString) override { return unsent(); }
    QCoro::Task<ReportProblemSubmission> submitSessionReport(QString, QUuid) override { return unsent(); }

    QString archive;

private:
    QCoro::Task<ReportProblemSubmission> unsent()
    {
        SupportBundleBuildRequest request;
        request.incidentId = QUuid::createUuid();
        request.incidentType = QStringLiteral("app_support");
        request.since = QDateTime::currentDateTimeUtc().addSecs(-900);
        request.until = QDateTime::currentDateTimeUtc();
        archive = co_await m_builder->buildBundle(request);
        throw ReportProblemFailure(QStringLiteral("The diagnostics could not be uploaded."),
                                   QUrl::fromLocalFile(archive), supportMailLink(QStringLiteral("Problem report")));
    }

    std::shared_ptr<SupportBundleBuilding> m_builder;
};

// The program's own report card over that service.
struct UnsentReportCard
{
    explicit UnsentReportCard(const QString& name)
        : container(name)
        , service(std::make_shared<UnsentReportService>(container.resolve(reportProblemBundleBuilderKey)))
    {
        container.replaceInstance<ReportProblemServicing>(reportProblemServiceKey, service);
        report = makeReportProblem(container);
        model = qobject_cast<ReportProblemViewModel*>(report->object());
    }

    // Sends a report and waits for its card to say it was not sent.
    void sendAndFail()
    {
        ASSERT_TRUE(model);
        model->submit();
        ASSERT_TRUE(
            fdn::testing::eventually([&] { return model->toastVisualState() == QLatin1String("failure"); }, 20s));
    }

    fdn::ServiceContainer container;
    std::shared_ptr<UnsentReportService> service;
    std::shared_ptr<ReportProblemStarting> report;
    ReportProblemViewModel* model = nullptr;
};

TEST(ReportBundleReveal, ShowFileOnAnUnsentReportShowsItsBundleInTheFileManager)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    ASSERT_TRUE(bus.isConnected()) << "no session bus";
    FakeFileManager fileManager;
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));

    UnsentReportCard card(QStringLiteral("report-bundle-reveal-tests"));
    ASSERT_NO_FATAL_FAILURE(card.sendAndFail());
    ReportProblemViewModel* model = card.model;
    const std::shared_ptr<UnsentReportService>& service = card.service;
    ASSERT_FALSE(model->toastRevealActionLabel().isEmpty()) << "the card offers no Show file";
    ASSERT_TRUE(QFileInfo(service->archive).isFile());

    model->revealBundles();
    ASSERT_TRUE(fdn::testing::eventually([&] { return !fileManager.shown.empty(); }, 5s))
        << "nothing reached the file manager for " << service->archive.toStdString();
    const QString uri =
        QUrl::fromLocalFile(QFileInfo(service->archive).canonicalFilePath()).toString(QUrl::FullyEncoded);
    EXPECT_EQ(fileManager.shown, std::vector<QStringList>{QStringList{uri}});
}

// The file manager there, gone, or refusing; the folder's default application opening it or not.
TEST(ReportBundleReveal, WithoutAFileManagerTheFolderOpensElseTheUserIsToldWhereTheFileIs)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    ASSERT_TRUE(session.isConnected()) << "no session bus";
    ASSERT_FALSE(session.interface()->isServiceRegistered(QString::fromLatin1(fileManagerName)).value());
    ASSERT_FALSE(session.interface()->activatableServiceNames().value().contains(QString::fromLatin1(fileManagerName)))
        << "this desktop starts a file manager on demand";

    struct Case
    {
        const char* name;
        enum { present, absent, refusing } fileManager;
        bool folderOpens;
        bool folderAsked;
        bool userTold;
    };
    const Case cases[] = {
        {"a file manager shows it", Case::present, true, false, false},
        {"no file manager: the folder opens", Case::absent, true, true, false},
        {"a file manager refuses: the folder opens", Case::refusing, true, true, false},
        {"no file manager and the folder does not open", Case::absent, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Bundles")));
        const QString folder = QFileInfo(root.filePath(QStringLiteral("Bundles"))).canonicalFilePath();
        const QString bundle = folder + QStringLiteral("/report.zip");
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();

        FakeFileManager fileManager;
        fileManager.refuses = c.fileManager == Case::refusing;
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("manager"));
        if (c.fileManager != Case::absent) {
            ASSERT_TRUE(bus.registerService(QString::fromLatin1(fileManagerName)));
            ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                           QDBusConnection::ExportAllSlots));
        }
        std::vector<QUrl> folderAsks;
        DesktopSupportLinks links(
            nullptr, QUrl(), folder, [](const QUrl&) { return true; }, {},
            [&](const QUrl& asked) {
            folderAsks.push_back(asked);
            return c.folderOpens;
            });
        std::optional<QStringList> told;
        ASSERT_TRUE(
            links.revealBundles({QUrl::fromLocalFile(bundle)}, [&](const QStringList& paths) { told = paths; }));
        // Waits for the case's last step, then a moment for anything that should not follow it.
        const auto done = [&] {
            if (c.userTold)
                return told.has_value();
            if (c.folderAsked)
                return !folderAsks.empty();
            return !fileManager.shown.empty();
        };
        EXPECT_TRUE(fdn::testing::eventually(done, 10s));
        fdn::testing::eventually([] { return false; }, 300ms);

        EXPECT_EQ(fileManager.shown.size(), c.fileManager == Case::absent ? 0u : 1u);
        EXPECT_EQ(folderAsks, c.folderAsked ? std::vector<QUrl>{QUrl::fromLocalFile(folder)} : std::vector<QUrl>{});
        EXPECT_EQ(told, c.userTold ? std::optional(QStringList{bundle}) : std::nullopt);
        if (c.fileManager != Case::absent) {
            bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            bus.unregisterService(QString::fromLatin1(fileManagerName));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
    }
}

// The program's own wiring: with no file manager on the bus, "Show file" on the card hands the
// bundle's folder to the desktop's default application for folders only when that is a file
// manager; an editor that takes folders as projects is not started and the card says where the
// file is. GIO reads the desktop's folders once per process: each case runs in one of its own.
struct FolderDefault
{
    const char* name;
    const char* categories;
    bool folderOpens;
};

[[noreturn]] void showFileWithFolderDefault(const FolderDefault& c)
{
    const auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::_Exit(1);
    };
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    const QString data = root.filePath(QStringLiteral("xdg-data"));
    const QString config = root.filePath(QStringLiteral("xdg-config"));
    const QString marker = root.filePath(QStringLiteral("folder-opened"));
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    QFile entry(data + QStringLiteral("/applications/folders.desktop"));
    QFile defaults(config + QStringLiteral("/mimeapps.list"));
    if (!entry.open(QIODevice::WriteOnly) || !defaults.open(QIODevice::WriteOnly))
        fail("cannot write the desktop's folders");
    entry.write("[Desktop Entry]\nType=Application\nName=Folders\nMimeType=inode/directory;\nCategories="
                + QByteArray(c.categories) + "\nExec=sh -c 'printf %%s \"$1\" > " + marker.toUtf8() + "' sh %u\n");
    defaults.write("[Default Applications]\ninode/directory=folders.desktop\n");
    entry.close();
    defaults.close();
    qputenv("XDG_DATA_HOME", data.toUtf8());
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("none")).toUtf8());
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(fileManagerName)).value())
        fail("a file manager is on the bus");

    UnsentReportCard card(QStringLiteral("report-bundle-folder-tests"));
    card.sendAndFail();
    if (::testing::Test::HasFailure())
        fail("the report did not fail as an unsent one");
    ReportProblemViewModel* model = card.model;
    const QString folder = QFileInfo(QFileInfo(card.service->archive).canonicalFilePath()).absolutePath();
    model->revealBundles();
    if (c.folderOpens) {
        if (!fdn::testing::eventually([&] { return QFile::exists(marker); }, 10s))
            fail("nothing opened the folder");
        QFile opened(marker);
        opened.open(QIODevice::ReadOnly);
        const QByteArray given = opened.readAll();
        // GIO hands a local folder over as its path even for a URI field.
        if (given != folder.toUtf8() && given != QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toUtf8())
            fail("the file manager got another folder");
        fdn::testing::eventually([] { return false; }, 300ms);
        if (!model->toastNotShownText().isEmpty())
            fail("the card says the file was not shown");
    } else {
        if (!fdn::testing::eventually([&] { return !model->toastNotShownText().isEmpty(); }, 10s))
            fail("the card does not say where the file is");
        if (!model->toastNotShownText().contains(QFileInfo(card.service->archive).canonicalFilePath()))
            fail("the card names another file: " + model->toastNotShownText().toStdString());
        fdn::testing::eventually([] { return false; }, 300ms);
        if (QFile::exists(marker))
            fail("the folder went to an application that is no file manager");
    }
    std::_Exit(0);
}

TEST(ReportBundleReveal, ShowFileWithoutAFileManagerOnTheBusOpensTheFolderOnlyInAFileManager)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FolderDefault cases[] = {
        {"a file manager opens folders", "System;FileTools;FileManager;", true},
        {"a text editor opens folders", "Qt;KDE;Utility;TextEditor;", false},
    };
    for (const FolderDefault& c : cases)
        EXPECT_EXIT(showFileWithFolderDefault(c), ::testing::ExitedWithCode(0), "") << c.name;
}

} // namespace
} // namespace vorela

// The program's own kind of application on the test's display: folders open as the program's
// would (the offscreen platform opens none).
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display (a Wayland session's run lists them too).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("DISPLAY") ? "xcb" : "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

#include "report_bundle_reveal_desktop_test.moc"
