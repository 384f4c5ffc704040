// The real executable and what edit capture left queued by an earlier run: the signed-in user's
// capture rows go to the capture-report stand-in once after start, under the capture ids they were
// stored with, and leave the outbox; another account's row stays queued and is never sent.

#include "e2e_support.h"

#include "EditCapture/Journal/capture_row_outbox.h"
#include "EditCapture/Journal/tests/outbox_test_support.h"
#include "OnlineServiceStandIns/capture_report_fake.h"

#include "Foundation/testing/run.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

using vorela::CaptureRowOutbox;

// The capture ids still queued.
QStringList queuedCaptureIds()
{
    CaptureRowOutbox outbox(CaptureRowOutbox::defaultDatabasePath(), nullptr, 500,
                            std::make_shared<vorela::testing::NoObservability>());
    auto load = [&] { return outbox.loadEntriesLocked(); };
    QStringList ids;
    for (const auto& entry : outbox.ioQueue().sync(load))
        ids << QString::fromStdString(entry.row.header.captureId);
    ids.sort();
    return ids;
}

// How often a drain passed the other account's row by.
qsizetype deferrals()
{
    return vorela::e2e::loggedMessages()
        .filter(QStringLiteral("Capture row deferred for its owning account. capture_id=e2e-other-account"))
        .size();
}

QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// Runs the program until `done` holds (or it ended), then ends it with SIGTERM.
class ProgramRun
{
public:
    ProgramRun(const vorela::e2e::SignedInUser& user, const Platform::ServiceFakes::CaptureReportFake& reports)
    {
        auto environment = vorela::e2e::applicationEnvironment(user);
        environment.insert(QStringLiteral("VORELA_CAPTURE_REPORT_BASE_URL"), reports.baseUrl().toString());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_EXECUTABLE), {});
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~ProgramRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            m_process.waitForFinished(20000);
        }
    }

    void waitFor(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil([&] { return m_process.state() == QProcess::NotRunning || done(); },
                                        fdn::testing::Guard{std::chrono::seconds(40), false});
        EXPECT_EQ(m_process.state(), QProcess::Running);
    }
    // Lets the program run on for `seconds` more.
    void runFor(int seconds)
    {
        const auto until = QDateTime::currentDateTimeUtc().addSecs(seconds);
        waitFor([&] { return QDateTime::currentDateTimeUtc() > until; });
    }

private:
    QProcess m_process;
};

TEST(EditCaptureEndToEnd, CaptureRowsLeftByAnEarlierRunAreReportedOnceUnderTheirIds)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    Platform::ServiceFakes::CaptureReportFake reports;
    {
        // As the earlier run's sink stored them.
        CaptureRowOutbox outbox(CaptureRowOutbox::defaultDatabasePath(), nullptr, 500,
                                std::make_shared<vorela::testing::NoObservability>());
        ASSERT_TRUE(outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-capture-1")), user.uid()));
        ASSERT_TRUE(outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-capture-2")), user.uid()));
        ASSERT_TRUE(
            outbox.append(vorela::testing::captureRow(QStringLiteral("e2e-other-account")), QStringLiteral("uid-b")));
    }
    const QStringList mine{QStringLiteral("e2e-capture-1"), QStringLiteral("e2e-capture-2")};

    {
        ProgramRun run(user, reports);
        // The drain reached the last row, after both of the user's.
        run.waitFor([&] { return reports.captureIds().size() >= 2 && deferrals() == 1; });
        run.runFor(2);
    }
    EXPECT_EQ(sorted(reports.captureIds()), mine);
    EXPECT_EQ(queuedCaptureIds(), QStringList{QStringLiteral("e2e-other-account")});

    // The next start finds only the other account's row and sends nothing.
    {
        ProgramRun run(user, reports);
        run.waitFor([&] { return deferrals() == 2; });
        run.runFor(2);
    }
    EXPECT_EQ(sorted(reports.captureIds()), mine);
    EXPECT_EQ(queuedCaptureIds(), QStringList{QStringLiteral("e2e-other-account")});
}

} // namespace
