// Queues and delivers edit-analysis jobs in a loop until killed. Beside the outbox folder it
// keeps two append-only logs, each line synced before the program goes on: "queued.log" (a job
// the outbox reported stored) and "server.log" ("ok <id>" once the stand-in service has
// accepted a job, before the outbox hears of it). Each accepted job's word goes into the
// dictionary database in "dictionary/", and the program lingers before the job is removed.

#include "Dictation/Learning/EditOutbox/durable_edit_analysis_outbox.h"
#include "Dictation/Learning/EditOutbox/tests/killed_outbox_dictionary.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"
#include "Foundation/testing/until_killed.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <set>

namespace {

using namespace vorela;
using namespace std::chrono_literals;

void appendSynced(const QString& path, const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    const int fd = ::open(path.toUtf8().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

class LoggingPoster final : public EditAnalysisPosting
{
public:
    explicit LoggingPoster(QString log) : m_log(std::move(log)) {}

    QCoro::Task<EditAnalysisPostResult> post(EditAnalysisJob job, std::optional<QString>) override
    {
        // In flight before the service has it.
        QCoro::Task<void> before = fdn::defaultClock().sleep(std::chrono::microseconds(m_pause(m_random)));
        co_await std::move(before);
        // Every tenth job fails once, so some rows are still waiting when the kill comes.
        if (job.captureId.endsWith(QLatin1Char('0')) && m_failedOnce.insert(job.captureId).second)
            co_return EditAnalysisPostResult{EditAnalysisPostResult::Kind::retryLater, {}, QStringLiteral("http_503")};
        appendSynced(m_log, QStringLiteral("ok ") + job.captureId);
        // The 2xx is on its way back: a kill here leaves an accepted job still stored.
        QCoro::Task<void> after = fdn::defaultClock().sleep(std::chrono::microseconds(m_pause(m_random)));
        co_await std::move(after);
        co_return EditAnalysisPostResult{EditAnalysisPostResult::Kind::accepted, testing::answerFor(job.captureId), {}};
    }

private:
    QString m_log;
    std::mt19937 m_random{std::random_device()()};
    std::uniform_int_distribution<int> m_pause{0, 3000};
    std::set<QString> m_failedOnce;
};

class LoggingObservability final : public EditAnalysisOutboxObservability
{
public:
    explicit LoggingObservability(QString log) : m_log(std::move(log)) {}
    void recordQueued(std::optional<QString> id) override { appendSynced(m_log, id.value_or(QString())); }
    void recordDelivered(std::optional<QString>) override {}
    void recordRetryScheduled(std::optional<QString>) override {}
    void recordTerminalFailure(std::optional<QString>) override {}
    void recordPersistenceFailed(std::optional<QString>) override {}
    void recordDiscardedOwnerMismatch(std::optional<QString>) override {}

private:
    QString m_log;
};

QCoro::Task<void> queueUntilKilled(QString folder)
{
    DurableEditAnalysisOutbox::Options options;
    options.rootFolder = folder + QStringLiteral("/accounts");
    options.legacyFile = folder + QStringLiteral("/edit-analysis-outbox.jsonl");
    auto outbox = DurableEditAnalysisOutbox::create(
        options, []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("alice"); },
        std::make_shared<LoggingPoster>(folder + QStringLiteral("/server.log")),
        std::make_shared<LoggingObservability>(folder + QStringLiteral("/queued.log")));
    QCoro::Task<std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>> opening = testing::openDictionary(folder);
    const auto dictionary = co_await std::move(opening);
    auto random = std::make_shared<std::mt19937>(std::random_device()());
    outbox->setResponseHandler(testing::learningHandler(dictionary, [random]() -> QCoro::Task<void> {
        QCoro::Task<void> lingering = fdn::defaultClock().sleep(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(*random)));
        co_await std::move(lingering);
    }));
    // What an earlier run left goes first, as at launch.
    QCoro::Task<void> first = outbox->drain();
    co_await std::move(first);
    fdn::testing::printLine(QStringLiteral("ready"));
    const QString prefix = QString::number(::getpid()) + QLatin1Char('-');
    for (int n = 0;; ++n) {
        const QString id = prefix + QString::number(n);
        EditAnalysisJob job{id, id, {}, QStringLiteral("teh"), QStringLiteral("the"), QDateTime::currentDateTimeUtc()};
        QCoro::Task<DurableEditAnalysisOutbox::Words> queued = outbox->enqueue(std::move(job), QStringLiteral("alice"));
        co_await std::move(queued);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return fdn::testing::runUntilKilledIn(argc, argv, queueUntilKilled);
}
