#include "DictationSession/dictation_session_logger.h"
#include "DictationSession/diagnostic_log_line.h"

#include "Foundation/bundle.h"
#include "Foundation/serial_queue.h"
#include "Foundation/type_name.h"
#include "Platform/ProcessInfo/process_info_source.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <typeinfo>

namespace vorela {

namespace {

const QString loggerLabel = QStringLiteral("com.vorela.ai-assistant.SessionLogger");

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Every logger's drain task runs here, below the priority of the threads that log. The queue
// lives as long as the process: a function-static queue would be joined after the application
// object is gone, which hangs the exit.
} // namespace

fdn::Executor& sessionLogDrainExecutor()
{
    static fdn::SerialQueue* const queue = [] {
        auto* made = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.SessionLogger.drain"));
        made->async([] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); });
        return made;
    }();
    return queue->executor();
}

namespace {

// The drain tasks not yet ended, process-wide; never destroyed, like the queue they run on.
struct PendingDrains
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

PendingDrains& pendingDrains()
{
    static auto* const pending = new PendingDrains;
    return *pending;
}

// Counts one drain from the logger's construction to the end of its task, whether the task ran.
class PendingDrain
{
public:
    PendingDrain()
    {
        std::lock_guard lock(pendingDrains().mutex);
        ++pendingDrains().running;
    }
    ~PendingDrain()
    {
        PendingDrains& pending = pendingDrains();
        std::lock_guard lock(pending.mutex);
        if (--pending.running == 0)
            pending.ended.notify_all();
    }
    PendingDrain(const PendingDrain&) = delete;
    PendingDrain& operator=(const PendingDrain&) = delete;
};

void waitForDrainsAsTheApplicationGoes()
{
    // A bound, so that a storage that never answers cannot hold the exit.
    DictationSessionLogger::waitForPendingWrites(std::chrono::seconds(2));
}

QCoro::Task<void> drain(fdn::AsyncStream<SessionLogEntry> stream,
                        std::shared_ptr<DictationSessionLogStorageProtocol> storage, QUuid sessionId,
                        std::shared_ptr<const fdn::Logger> osLogger, qint64 flushThreshold, fdn::Duration flushInterval,
                        fdn::Clock* clock, [[maybe_unused]] std::shared_ptr<PendingDrain> pending)
{
    std::vector<SessionLogEntry> batch;
    batch.reserve(static_cast<std::size_t>(std::max<qint64>(flushThreshold, 1)));
    fdn::ContinuousInstant lastFlush = clock->continuousNow();
    while (auto entry = co_await stream.next()) {
        batch.push_back(std::move(*entry));
        const fdn::Duration elapsed = clock->continuousNow() - lastFlush;
        if (static_cast<qint64>(batch.size()) >= flushThreshold || elapsed >= flushInterval) {
            QCoro::Task<void> written = DictationSessionLogger::write(batch, storage, sessionId, osLogger);
            co_await std::move(written);
            batch.clear();
            lastFlush = clock->continuousNow();
        }
    }
    if (!batch.empty()) {
        QCoro::Task<void> written = DictationSessionLogger::write(batch, storage, sessionId, osLogger);
        co_await std::move(written);
    }
    // Let go before the drain counts as ended (`pending` goes with this frame): the last holder of
    // the storage joins its queue, which must not happen once the application tears its statics down.
    storage.reset();
    osLogger.reset();
}

QString orUnknown(const std::optional<QString>& value)
{
    return value && !value->isEmpty() ? *value : QStringLiteral("?");
}

} // namespace

QString sessionLogTimestamp(std::chrono::system_clock::time_point timestamp)
{
    using namespace std::chrono;
    const auto sinceEpoch = timestamp.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const auto days = floor<std::chrono::days>(wholeSeconds);
    const year_month_day date{sys_days{days}};
    const hh_mm_ss<seconds> time{wholeSeconds - days};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), static_cast<int>(millis));
    return QString::fromLatin1(text);
}

QString SessionLogEntry::formattedLine() const
{
    return diagnosticLogLine(sessionLogTimestamp(timestamp), fdn::rawValueLatin1(category), message,
                             metadata.asKeyValueRange());
}

SessionLogBuildFacts SessionLogBuildFacts::current()
{
    return SessionLogBuildFacts{fdn::Bundle::version(), fdn::Bundle::buildNumber(), fdn::Bundle::identifier()};
}

SessionLogMetadata sessionLogHeaderMetadata(Platform::ProcessInfoSource& process, const SessionLogBuildFacts& build)
{
    const Platform::OperatingSystemVersion os = process.operatingSystemVersion();
    QByteArray model = process.hardwareModel();
    // The kernel's text ends at its first zero byte.
    if (const qsizetype zero = model.indexOf('\0'); zero >= 0)
        model.truncate(zero);
    SessionLogMetadata metadata;
    metadata.insert(QStringLiteral("os"), QStringLiteral("%1.%2.%3").arg(os.major).arg(os.minor).arg(os.patch));
    metadata.insert(QStringLiteral("device"), model.isEmpty() ? QStringLiteral("Unknown") : QString::fromUtf8(model));
    metadata.insert(QStringLiteral("appVersion"),
                    orUnknown(build.shortVersion) + QLatin1Char('(') + orUnknown(build.buildNumber) + QLatin1Char(')'));
    metadata.insert(QStringLiteral("bundleId"), orUnknown(build.bundleIdentifier));
    return metadata;
}

void DictationSessionLogging::writeSessionLogHeader()
{
    writeSessionLogHeader(Platform::systemProcessInfo(), SessionLogBuildFacts::current());
}

void DictationSessionLogging::writeSessionLogHeader(Platform::ProcessInfoSource& process,
                                                    const SessionLogBuildFacts& build)
{
    log(SessionLogCategory::system, QStringLiteral("Session logger initialized"),
        sessionLogHeaderMetadata(process, build));
}

void DictationSessionLogging::logShortcutAction(const QString& action, const std::optional<QString>& detail)
{
    SessionLogMetadata metadata;
    metadata.insert(QStringLiteral("action"), action);
    if (detail)
        metadata.insert(QStringLiteral("detail"), *detail);
    log(SessionLogCategory::shortcut, QStringLiteral("Action"), metadata);
}

void DictationSessionLogging::logError(const QString& message, const std::exception_ptr& error)
{
    QString description = QStringLiteral("unknown error");
    QString type = QStringLiteral("unknown");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
        type = fdn::typeName(typeid(e));
    } catch (...) {
    }
    SessionLogMetadata metadata;
    metadata.insert(QStringLiteral("error"), description);
    metadata.insert(QStringLiteral("type"), type);
    log(SessionLogCategory::error, message, metadata);
}

DictationSessionLogger::DictationSessionLogger(QUuid sessionId,
                                               std::shared_ptr<DictationSessionLogStorageProtocol> storage,
                                               qint64 flushThreshold, fdn::Duration flushInterval, qint64 bufferLimit,
                                               fdn::Clock& clock)
    : m_sessionId(sessionId)
    , m_osLogger(std::make_shared<const fdn::Logger>(loggerLabel))
    , m_flushThreshold(flushThreshold)
    , m_flushInterval(flushInterval)
    , m_bufferLimit(bufferLimit)
    , m_clock(&clock)
{
    static const bool waitsAtExit = [] {
        qAddPostRoutine(waitForDrainsAsTheApplicationGoes);
        return true;
    }();
    (void)waitsAtExit;
    auto [stream, continuation] = fdn::makeStream<SessionLogEntry>(
        fdn::Buffering::newest(static_cast<std::size_t>(std::max<qint64>(bufferLimit, 0))));
    m_continuation = std::move(continuation);
    // The task keeps its own references and none to this object, which may go first. It alone
    // holds the storage, so that the storage goes before the drain counts as ended.
    m_drainTask = fdn::spawn(sessionLogDrainExecutor(),
                             [stream = std::move(stream), storage = std::move(storage), sessionId,
                              osLogger = m_osLogger, flushThreshold, flushInterval, clock = m_clock,
                              pending = std::make_shared<PendingDrain>()]() mutable {
        return drain(std::move(stream), std::move(storage), sessionId, std::move(osLogger), flushThreshold,
                     flushInterval, clock, std::move(pending));
    });
    if (m_osLogger->isEnabled(fdn::LogLevel::debug))
        m_osLogger->debug(QStringLiteral("Session logger initialized for ") + idText(m_sessionId));
}

DictationSessionLogger::~DictationSessionLogger()
{
    m_continuation.finish();
}

void DictationSessionLogger::log(SessionLogCategory category, const QString& message,
                                 const SessionLogMetadata& metadata)
{
    // The system clock is read directly: finer than the millisecond a wall-clock date carries.
    const std::chrono::system_clock::time_point now = m_clock == &fdn::SystemClock::instance()
        ? std::chrono::system_clock::now()
        : std::chrono::system_clock::time_point(std::chrono::milliseconds(m_clock->wallNow().toMSecsSinceEpoch()));
    // An entry that evicts an older one, or comes after the end, is lost without a word.
    m_continuation.yield(SessionLogEntry{now, category, message, metadata});
}

void DictationSessionLogger::enqueue(SessionLogEntry entry)
{
    m_continuation.yield(std::move(entry));
}

bool DictationSessionLogger::waitForPendingWrites(std::chrono::milliseconds timeout)
{
    PendingDrains& pending = pendingDrains();
    std::unique_lock lock(pending.mutex);
    return pending.ended.wait_for(lock, timeout, [&] { return pending.running == 0; });
}

QCoro::Task<void> DictationSessionLogger::finalize()
{
    m_continuation.finish();
    co_await m_drainTask.finished();
    if (m_osLogger->isEnabled(fdn::LogLevel::debug))
        m_osLogger->debug(QStringLiteral("Session logger finalized: pending flush drained for ") + idText(m_sessionId));
}

QCoro::Task<void> DictationSessionLogger::write(const std::vector<SessionLogEntry>& buffer,
                                                const std::shared_ptr<DictationSessionLogStorageProtocol>& storage,
                                                QUuid sessionId, const std::shared_ptr<const fdn::Logger>& osLogger)
{
    QString text;
    for (const SessionLogEntry& entry : buffer)
        text += entry.formattedLine();
    std::optional<QString> failure;
    try {
        QCoro::Task<void> appended = storage->appendLog(text.toUtf8(), sessionId);
        co_await std::move(appended);
    } catch (const DictationFileError& e) {
        failure = e.description();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The batch is dropped, not retried; the next one is written as usual.
    if (failure && osLogger->isEnabled(fdn::LogLevel::error))
        osLogger->error(QStringLiteral("Failed to flush session log for ") + idText(sessionId) + QStringLiteral(": ")
                        + *failure);
}

} // namespace vorela
