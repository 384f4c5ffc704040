#include "Telemetry/Service/sentry_log_forwarding.h"

#include "Foundation/shutdown.h"
#include "LoggingSupport/file_log_handler.h"
#include "LoggingSupport/logging_bootstrap.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/system_log.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace vorela {

// ---- rate limiter ----------------------------------------------------------------------------

SentryLogRateLimiter::SentryLogRateLimiter(std::function<double()> clock, Limits limits)
    : m_clock(clock ? std::move(clock) : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
    , m_limits(limits)
    , m_globalTimestamps(limits.globalLimit)
{
    m_limits.perKeyLimit = std::max<std::size_t>(m_limits.perKeyLimit, 1);
}

SentryLogRateLimiter::Entry& SentryLogRateLimiter::entryFor(const Key& key)
{
    auto [it, inserted] = m_perKey.try_emplace(key, m_limits.perKeyLimit);
    Entry& entry = *it;
    if (inserted)
        entry.second.position = m_untimed.insert(m_untimed.end(), &entry);
    return entry;
}

void SentryLogRateLimiter::reorderAfterAppend(Entry& entry)
{
    KeyWindow& window = entry.second;
    Order& from = window.timed ? m_timed : m_untimed;
    m_timed.splice(m_timed.end(), from, window.position);
    window.timed = true;
    // Times arrive in order unless the clock steps back: then the key moves back past the keys
    // whose newest time is later than its own.
    const double newest = *window.timestamps.newest();
    auto before = window.position;
    while (before != m_timed.begin() && *(*std::prev(before))->second.timestamps.newest() > newest)
        --before;
    if (before != window.position)
        m_timed.splice(before, m_timed, window.position);
}

void SentryLogRateLimiter::erase(Entry& entry)
{
    (entry.second.timed ? m_timed : m_untimed).erase(entry.second.position);
    m_perKey.erase(m_perKey.find(entry.first));
}

SentryLogRateLimiter::Admission SentryLogRateLimiter::evaluate(const QString& label, const QString& message,
                                                               fdn::LogLevel level)
{
    std::lock_guard lock(m_lock);
    const double now = m_clock();
    const double cutoff = now - m_limits.windowSeconds;
    const Key key{label, message};

    if (level == fdn::LogLevel::critical) {
        Entry& entry = entryFor(key);
        KeyWindow& window = entry.second;
        window.timestamps.removeBefore(cutoff);
        window.timestamps.append(now);
        reorderAfterAppend(entry);
        const int dropped = std::exchange(window.pendingDropCount, 0);
        m_globalTimestamps.removeBefore(cutoff);
        m_globalTimestamps.append(now);
        maintainKeysLocked();
        return {true, dropped};
    }

    m_globalTimestamps.removeBefore(cutoff);
    if (m_globalTimestamps.count >= m_limits.globalLimit) {
        ++entryFor(key).second.pendingDropCount;
        return {};
    }
    const auto found = m_perKey.find(key);
    if (found != m_perKey.end()) {
        found->second.timestamps.removeBefore(cutoff);
        if (found->second.timestamps.count >= m_limits.perKeyLimit) {
            ++found->second.pendingDropCount;
            return {};
        }
    }
    Entry& entry = found != m_perKey.end() ? *found : entryFor(key);
    KeyWindow& window = entry.second;
    window.timestamps.append(now);
    reorderAfterAppend(entry);
    const int dropped = std::exchange(window.pendingDropCount, 0);
    m_globalTimestamps.append(now);
    maintainKeysLocked();
    return {true, dropped};
}

void SentryLogRateLimiter::maintainKeysLocked()
{
    // No key is ever idle (no time and nothing pending): a ring is emptied only right before the
    // key is admitted again, and a new key that is refused keeps its refusal as pending. So the
    // table is only trimmed past its cap: keys without a time first (the distant past), then
    // those whose newest time is oldest.
    while (m_perKey.size() > m_limits.maxKeys)
        erase(*(m_untimed.empty() ? m_timed.front() : m_untimed.front()));
}

std::size_t SentryLogRateLimiter::keyCount() const
{
    std::lock_guard lock(m_lock);
    return m_perKey.size();
}

bool SentryLogRateLimiter::holdsKey(const QString& label, const QString& message) const
{
    std::lock_guard lock(m_lock);
    return m_perKey.contains(Key{label, message});
}

int SentryLogRateLimiter::pendingDropCount(const QString& label, const QString& message) const
{
    std::lock_guard lock(m_lock);
    const auto found = m_perKey.find(Key{label, message});
    return found == m_perKey.end() ? 0 : found->second.pendingDropCount;
}

// ---- dispatcher ------------------------------------------------------------------------------

SentryLogDispatcher::SentryLogDispatcher(std::shared_ptr<SystemLog::SystemLogSink> fallbackLog, fdn::Executor* executor)
    : m_fallbackLog(std::move(fallbackLog))
{
    if (!executor) {
        m_thread = std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.SentryLogDispatcher"));
        executor = &m_thread->executor();
    }
    startDraining(*executor);
}

SentryLogDispatcher::SentryLogDispatcher(std::shared_ptr<SystemLog::SystemLogSink> fallbackLog,
                                         std::shared_ptr<fdn::EventLoopThread> sharedThread)
    : m_fallbackLog(std::move(fallbackLog))
    , m_strand(fdn::Executor::strandOf(std::move(sharedThread), QStringLiteral("com.vorela.SentryLogDispatcher")))
{
    startDraining(*m_strand);
}

void SentryLogDispatcher::startDraining(fdn::Executor& executor)
{
    auto [stream, continuation] = fdn::makeStream<QueuedItem>(fdn::Buffering::newest(bufferCapacity));
    m_continuation = continuation;
    m_drainTask = fdn::spawn(executor,
                             [stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
                                 while (auto item = co_await stream.next(token)) {
                                     if (token.stop_requested())
                                         break;
                                     deliver(*item);
                                 }
                             });
}

SentryLogDispatcher::~SentryLogDispatcher()
{
    m_continuation.finish();
    m_drainTask.cancel();
}

QCoro::Task<void> SentryLogDispatcher::shutdown()
{
    m_continuation.finish();
    m_drainTask.cancel();
    const fdn::AnyTask drain = m_drainTask;
    co_await drain.finished();
    // Nothing is left for its own thread: stopped now, it is not left to the process's exit.
    if (m_thread)
        m_thread->stop();
}

void SentryLogDispatcher::enqueue(SentryLogDispatch dispatch, std::shared_ptr<SentryServicing> sentry)
{
    const QString label = dispatch.label;
    const auto result = m_continuation.yield(QueuedItem{std::move(dispatch), std::move(sentry)});
    if (result == fdn::YieldResult::Enqueued || !m_fallbackLog)
        return;
    m_fallbackLog->write(SystemLog::Entry{
        QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("SentryLogDispatcher"), SystemLog::LogType::error,
        QStringLiteral("SentryLogDispatcher: dropped or terminated dispatch for ") + label});
}

void SentryLogDispatcher::deliver(const QueuedItem& item)
{
    const SentryLogDispatch& d = item.dispatch;
    AnalyticsScalars attributes{
        {QStringLiteral("logger"), d.label},
        {QStringLiteral("log.level"), fdn::logLevelName(d.level)},
    };
    for (const auto& [key, value] : d.metadata) {
        if (key != QLatin1String("error"))
            attributes[key] = value;
    }
    attributes[QStringLiteral("source.file")] = d.sourceFile;
    attributes[QStringLiteral("source.function")] = d.sourceFunction;
    attributes[QStringLiteral("source.line")] = QString::number(d.sourceLine);
    if (d.droppedCount > 0)
        attributes[QStringLiteral("dropped_count")] = QString::number(d.droppedCount);

    SentryOperationalLogLevel level = SentryOperationalLogLevel::warning;
    if (d.level == fdn::LogLevel::error)
        level = SentryOperationalLogLevel::error;
    else if (d.level == fdn::LogLevel::critical)
        level = SentryOperationalLogLevel::fatal;
    item.sentry->forwardLog(level, d.message, attributes);
    if (d.level == fdn::LogLevel::critical && item.sentry->isStarted())
        item.sentry->client().flush(std::chrono::milliseconds(2000));
}

// ---- handler ---------------------------------------------------------------------------------

SentryLogHandler::SentryLogHandler(QString label, fdn::LogMetadataProvider metadataProvider,
                                   std::shared_ptr<SentryServicing> sentry,
                                   std::shared_ptr<SentryLogRateLimiter> rateLimiter,
                                   std::shared_ptr<SentryLogDispatcher> dispatcher)
    : fdn::LogHandler(fdn::LogLevel::warning)
    , m_label(std::move(label))
    , m_sentry(std::move(sentry))
    , m_rateLimiter(rateLimiter ? std::move(rateLimiter) : sharedRateLimiter())
    , m_dispatcher(dispatcher ? std::move(dispatcher) : sharedDispatcher())
{
    setMetadataProvider(std::move(metadataProvider));
}

const QSet<QString>& SentryLogHandler::excludedLabels()
{
    static const QSet<QString> labels{
        QStringLiteral("com.vorela.ai-assistant.AppleSTTSession"),
        QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession"),
        QStringLiteral("com.vorela.ai-assistant.ParakeetSTTSession"),
        QStringLiteral("com.vorela.ai-assistant.SpeechAnalyzerSTTSession"),
        QStringLiteral("com.vorela.ai-assistant.WhisperSTTSession"),
        QStringLiteral("com.vorela.ai-assistant.CaptureContext"),
        QStringLiteral("com.vorela.ai-assistant.SessionLogger"),
    };
    return labels;
}

std::shared_ptr<SentryLogRateLimiter> SentryLogHandler::sharedRateLimiter()
{
    static const auto limiter = std::make_shared<SentryLogRateLimiter>();
    return limiter;
}

namespace {

QCoro::Task<void> shutDownIfAlive(std::weak_ptr<SentryLogDispatcher> weak)
{
    if (const auto dispatcher = weak.lock())
        co_await dispatcher->shutdown();
}

std::shared_ptr<SentryLogDispatcher> makeSharedDispatcher()
{
    // Its last records go out while the process exits: on the logging thread, which outlives
    // every other.
    auto dispatcher = std::make_shared<SentryLogDispatcher>(SystemLog::defaultSink(),
                                                            LoggingSupport::LoggingBootstrap::loggingThread());
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::logForwarding, QStringLiteral("SentryLogDispatcher"),
                                         [weak = std::weak_ptr(dispatcher)] { return shutDownIfAlive(weak); });
    return dispatcher;
}

} // namespace

std::shared_ptr<SentryLogDispatcher> SentryLogHandler::sharedDispatcher()
{
    static const auto dispatcher = makeSharedDispatcher();
    return dispatcher;
}

void SentryLogHandler::log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata,
                           const QString& source, const char* file, const char* function, int line)
{
    if (level < fdn::LogLevel::warning)
        return;
    if (m_label.startsWith(QLatin1String("com.vorela.ai-assistant.telemetry")) || excludedLabels().contains(m_label))
        return;
    const auto normalized = LoggingSupport::LogEventNormalizer::normalize(
        level, message, &metadata, source, file, function, line, this->metadata(), metadataProvider(),
        LoggingSupport::LoggingConfiguration::isScrubbingEnabled());
    const auto admission = m_rateLimiter->evaluate(m_label, normalized.message, level);
    if (!admission.admitted)
        return;
    m_dispatcher->enqueue(SentryLogDispatch{m_label, level, normalized.message, normalized.metadata,
                                            normalized.source.file, normalized.source.function, normalized.source.line,
                                            admission.droppedCount},
                          m_sentry);
}

} // namespace vorela
