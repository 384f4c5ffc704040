// "Show file" on the card of a report that was not sent: the bundle the report's own builder wrote
// reaches the desktop's file manager (a stand-in on the test's private session bus).
#include "Composition/main_window_pages_registrations.h"
#include "Composition/problem_report_registrations.h"

#include "MainShellPages/report_problem_service.h"
#include "MainShellPages/report_problem_view_model.h"
#include "MainShellPages/support_links.h"

#include "Foundation/paths.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) { shown.push_back(uris); }
};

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

    fdn::ServiceContainer container(QStringLiteral("report-bundle-reveal-tests"));
    const auto service = std::make_shared<UnsentReportService>(container.resolve(reportProblemBundleBuilderKey));
    container.replaceInstance<ReportProblemServicing>(reportProblemServiceKey, service);
    const auto report = makeReportProblem(container);
    auto* model = qobject_cast<ReportProblemViewModel*>(report->object());
    ASSERT_TRUE(model);
    model->submit();
    ASSERT_TRUE(fdn::testing::eventually([&] { return model->toastVisualState() == QLatin1String("failure"); }, 20s));
    ASSERT_FALSE(model->toastRevealActionLabel().isEmpty()) << "the card offers no Show file";
    ASSERT_TRUE(QFileInfo(service->archive).isFile());

    model->revealBundles();
    ASSERT_TRUE(fdn::testing::eventually([&] { return !fileManager.shown.empty(); }, 5s))
        << "nothing reached the file manager for " << service->archive.toStdString();
    const QString uri =
        QUrl::fromLocalFile(QFileInfo(service->archive).canonicalFilePath()).toString(QUrl::FullyEncoded);
    EXPECT_EQ(fileManager.shown, std::vector<QStringList>{QStringList{uri}});
}

} // namespace
} // namespace vorela

#include "report_bundle_reveal_desktop_test.moc"
