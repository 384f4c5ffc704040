// "Show file" on the card of a report that was not sent: the bundle the report's own builder wrote
// reaches the desktop's file manager (a stand-in on the test's private session bus); without one,
// or when it refuses, the bundle's folder goes to its default application, and when that fails
// too the card says where the file is.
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
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The desktop's default application for a folder, as QDesktopServices hands it the folder.
class FolderHandler : public QObject
{
    Q_OBJECT
public:
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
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
// bundle's folder to the desktop's default application for it.
TEST(ReportBundleReveal, ShowFileWithoutAFileManagerOpensTheBundlesFolder)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    ASSERT_FALSE(
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(fileManagerName)).value());
    FolderHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "open");

    UnsentReportCard card(QStringLiteral("report-bundle-folder-tests"));
    ASSERT_NO_FATAL_FAILURE(card.sendAndFail());
    ReportProblemViewModel* model = card.model;
    const std::shared_ptr<UnsentReportService>& service = card.service;
    model->revealBundles();
    const bool opened = fdn::testing::eventually([&] { return !handler.opened.empty(); }, 10s);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_TRUE(opened) << "nothing opened the folder of " << service->archive.toStdString();
    EXPECT_EQ(handler.opened,
              std::vector<QUrl>{
                  QUrl::fromLocalFile(QFileInfo(QFileInfo(service->archive).canonicalFilePath()).absolutePath())});
    EXPECT_TRUE(model->toastNotShownText().isEmpty());
}

} // namespace
} // namespace vorela

#include "report_bundle_reveal_desktop_test.moc"
