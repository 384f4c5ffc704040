#include "ProblemReports/report_problem_context.h"

#include "Database/database_accessor.h"
#include "DictationSession/dictation_session.h"

#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "DatabaseKit/sqlite_database_manager.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);

class ReportProblemContextTest : public ::testing::Test
{
protected:
    DictationSession stored(DictationSession::Status status, qint64 minutesAgo,
                            std::optional<QDateTime> completedAt = std::nullopt)
    {
        DictationSession session;
        session.id = QUuid::createUuid();
        session.status = status;
        session.startedAt = kNow.addSecs(-minutesAgo * 60);
        session.completedAt = completedAt;
        auto database = runTask(accessor->currentUserDatabase());
        auto store = runTask(database->store<DictationSession>());
        runTask(store->insert(session));
        return session;
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths{root.path()};
    std::shared_ptr<DatabaseAccessor> accessor = std::make_shared<DatabaseAccessor>(
        std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>());
    DictationReportProblemContextResolver resolver{accessor, [] { return kNow; }};
};

TEST_F(ReportProblemContextTest, AGeneralReportTakesTheLastDaysFailedSessionsFirst)
{
    EXPECT_EQ(runTask(resolver.resolveGenericContext()).storageArtifactSessionIds, QList<QUuid>());
    EXPECT_FALSE(runTask(resolver.resolveGenericContext()).includeStorageArtifacts);

    using Status = DictationSession::Status;
    QList<QUuid> failed;
    QList<QUuid> succeeded;
    for (int i = 0; i < 3; ++i)
        failed.prepend(stored(Status::failed, 100 - i).id);
    for (int i = 0; i < 10; ++i)
        succeeded.prepend(stored(Status::succeeded, 50 - i).id);
    stored(Status::recording, 1);
    stored(Status::failed, 25 * 60);

    const ReportProblemContext context = runTask(resolver.resolveGenericContext());
    EXPECT_EQ(context.incidentType, QStringLiteral("app_support"));
    EXPECT_EQ(context.sessionId, std::nullopt);
    EXPECT_EQ(context.since, kNow.addSecs(-900));
    EXPECT_EQ(context.until, kNow);
    EXPECT_TRUE(context.includeStorageArtifacts);
    EXPECT_EQ(context.storageArtifactSessionIds,
              (QList<QUuid>{failed[0], failed[1], failed[2], succeeded[0], succeeded[1]}));
}

TEST_F(ReportProblemContextTest, ASessionReportCoversItsSessionAndNeverRunsBackwards)
{
    using Status = DictationSession::Status;
    const auto finished = stored(Status::succeeded, 60, kNow.addSecs(-50 * 60));
    const auto open = stored(Status::failed, 30);
    const auto backwards = stored(Status::failed, 20, kNow.addSecs(-30 * 60));
    const struct
    {
        QUuid id;
        QDateTime since;
        QDateTime until;
    } cases[] = {
        {finished.id, kNow.addSecs(-65 * 60), kNow.addSecs(-50 * 60)},
        {open.id, kNow.addSecs(-35 * 60), kNow},
        {backwards.id, kNow.addSecs(-25 * 60), kNow.addSecs(-25 * 60)},
    };
    for (const auto& c : cases) {
        const ReportProblemContext context = runTask(resolver.resolveContext(c.id));
        EXPECT_EQ(context.incidentType, QStringLiteral("dictation_session"));
        EXPECT_EQ(context.sessionId, c.id);
        EXPECT_EQ(context.since, c.since);
        EXPECT_EQ(context.until, c.until);
        EXPECT_EQ(context.storageArtifactSessionIds, QList<QUuid>{c.id});
    }
    // Not stored: the last day, the session still named.
    const QUuid unknown = QUuid::createUuid();
    const ReportProblemContext fallback = runTask(resolver.resolveContext(unknown));
    EXPECT_EQ(fallback.sessionId, unknown);
    EXPECT_EQ(fallback.since, kNow.addSecs(-86400));
    EXPECT_EQ(fallback.until, kNow);
    EXPECT_TRUE(fallback.includeStorageArtifacts);
}

} // namespace
} // namespace vorela
