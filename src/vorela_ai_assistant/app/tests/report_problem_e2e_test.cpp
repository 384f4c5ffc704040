// The real executable's report a problem, sent as a user does from the main window: the help
// dialog's report entry, a description typed into the dialog and Send. The bundle reaches the
// storage stand-in and the report the ingest stand-in, both naming the same object.

#include "accessible_vorela.h"

#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServiceStandIns/report_ingest_fake.h"
#include "ProblemReports/tests/zip_entries.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using vorela::e2e::button;
using vorela::e2e::RunningVorela;
using vorela::statusbar::testing::SniHostProbe;

// The signed-in user, the stand-ins of the storage and ingest services, and the tray.
class ReportProblemEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        QUrl bucket = storage.baseUrl();
        bucket.setPath(QStringLiteral("/e2e-bucket"));
        qputenv("VORELA_TEST_REPORT_STORAGE_URL", bucket.toString().toUtf8());
        qputenv("VORELA_REPORT_INGEST_BASE_URL", ingest.baseUrl().toString().toUtf8());
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    // From the main window's help dialog: a description typed into the report dialog, and Send.
    void sendAReport(RunningVorela& vorela)
    {
        ASSERT_TRUE(vorela.started()) << vorela.error();
        ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
        ASSERT_TRUE(vorela.click(button, QStringLiteral("Help"))) << vorela.error();
        ASSERT_TRUE(vorela.click(button, QStringLiteral("Report a problem"))) << vorela.error();
        const QString field = QStringLiteral("Describe what happened and what you expected…");
        const auto editor = vorela.node(QStringLiteral("text"), field);
        ASSERT_TRUE(editor) << "no description field";
        ASSERT_TRUE(vorela.insertText(*editor, 0, QStringLiteral("The pill froze after I spoke"))) << vorela.error();
        ASSERT_TRUE(vorela.click(button, QStringLiteral("Send"))) << vorela.error();
    }

    const vorela::e2e::SignedInUser user;
    Platform::ServiceFakes::ObjectStorageFake storage;
    Platform::ServiceFakes::ReportIngestFake ingest;
    SniHostProbe host;
};

TEST_F(ReportProblemEndToEnd, TheMainWindowsReportIsBundledUploadedAndRecorded)
{
    RunningVorela vorela(user, host);
    ASSERT_NO_FATAL_FAILURE(sendAReport(vorela));

    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !ingest.reports().empty(); }, 60s))
        << "no report reached the ingest stand-in";
    const QJsonObject report = ingest.reports().front();
    const QString path = report.value("storage_path").toString();
    EXPECT_TRUE(path.startsWith("mac-app/support-bundles/" + user.uid() + "/")) << path.toStdString();
    EXPECT_EQ(report.value("storage_bucket").toString(), QStringLiteral("e2e-bucket"));
    EXPECT_EQ(report.value("user_message").toString(), QStringLiteral("The pill froze after I spoke"));
    EXPECT_EQ(report.value("source").toString(), QStringLiteral("report_problem"));
    EXPECT_EQ(report.value("app").toObject().value("platform").toString(), QStringLiteral("macOS"));
    EXPECT_TRUE(report.value("manifest_summary").toObject().value("summary_text").toString().contains("\nos: "));
    const auto requests = ingest.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].headers.value("authorization").startsWith("Bearer "));
    EXPECT_EQ(requests[0].headers.value("x-vorela-client"), QByteArray("mac"));

    const auto objects = storage.objects();
    ASSERT_EQ(objects.count(path), 1u);
    const auto& object = objects.at(path);
    EXPECT_EQ(object.bucket, QStringLiteral("e2e-bucket"));
    EXPECT_EQ(object.contentType, QByteArray("application/zip"));
    EXPECT_EQ(object.description.value("metadata").toObject().value("bundleId").toString(),
              report.value("report_id").toString());
    EXPECT_EQ(report.value("manifest_summary").toObject().value("total_size_bytes").toInteger(), object.data.size());

    QTemporaryDir folder;
    QFile copy(folder.filePath("bundle.zip"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(object.data);
    copy.close();
    const auto entries = vorela::testing::zipEntries(copy.fileName());
    ASSERT_EQ(entries.count("manifest.json"), 1u);
    const QJsonObject manifest = QJsonDocument::fromJson(entries.at("manifest.json")).object();
    EXPECT_EQ(manifest.value("incidentType").toString(), QStringLiteral("app_support"));
    EXPECT_EQ(manifest.value("incidentId").toString(), report.value("report_id").toString());
    EXPECT_EQ(manifest.value("userMessage").toString(), QStringLiteral("The pill froze after I spoke"));
    EXPECT_EQ(entries.count("diagnostics-events.json"), 1u);
    // The run's own log lines of the last minutes, scrubbed.
    ASSERT_EQ(entries.count("logs.jsonl"), 1u);
    EXPECT_GT(manifest.value("logRecordCount").toInt(), 0);
    // The object's address holds the user id: it reaches no log.
    EXPECT_FALSE(entries.at("logs.jsonl").contains(path.toUtf8()));

    // The user is told, on screen.
    EXPECT_TRUE(vorela.shows({{QStringLiteral("label"), QStringLiteral("Report sent")}}));
    EXPECT_TRUE(vorela.quit());
}

// A report whose bundle the storage service refuses is told where it was sent from, and stays until
// closed: the card is not carried over every page the user moves on to, and waits on its own page.
TEST_F(ReportProblemEndToEnd, AReportNotSentIsToldOnThePageItWasSentFromOnly)
{
    storage.setAnswer(Platform::ServiceFakes::ObjectStorageFake::Answer::serverError);
    RunningVorela vorela(user, host);
    ASSERT_NO_FATAL_FAILURE(sendAReport(vorela));
    const QString alert = QStringLiteral("alert message");
    const QString notSent = QStringLiteral("Report not sent");
    const auto cardShows = [&] {
        const std::optional<Platform::Accessibility::testing::AccessibleNode> card = vorela.node(alert, notSent);
        // SHOWING, and not merely in the tree.
        return card && !card->states.isEmpty() && (card->states.value(0) & (1u << 25)) != 0;
    };
    ASSERT_TRUE(fdn::testing::waitUntil(cardShows, 60s)) << "no card said the report was not sent; found:\n"
                                                         << Platform::Accessibility::testing::describe(vorela.walk());

    ASSERT_TRUE(vorela.openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !cardShows(); }, 10s)) << "the card followed to the next page";
    ASSERT_TRUE(vorela.openPage(QStringLiteral("Home"), QStringLiteral("Home")));
    EXPECT_TRUE(fdn::testing::waitUntil(cardShows, 10s)) << "the card was lost, not left on its page";
    EXPECT_TRUE(vorela.quit());
}

} // namespace
