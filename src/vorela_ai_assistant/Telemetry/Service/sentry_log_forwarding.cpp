#include "Telemetry/Service/sentry_log_forwarding.h"

#include "Foundation/shutdown.h"
#include "LoggingSupport/file_log_handler.h"
#include "LoggingSupport/logging_configuration.h"
#include "Platform/SystemLog/system_log.h"
#include "Telemetry/CrashReporting/sentry_service.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <vector>

namespace vorela {

// ---- rate limiter ----------------------------------------------------------------------------

SentryLogRateLimiter::SentryLogRateLimiter(std::function<double()> clock)
    : m_clock(clock ? std::move(clock) : [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
}

SentryLogRateLimiter::Admission SentryLogRateLimiter::evaluate(const QString& label, const QString& message,
                                                              fdn::LogLevel level)
{
    std::lock_guard lock(m_lock);
    const double now = m_clock();
    const double cutoff = now - windowSeconds;
    const Key key{label, message};

    if (level == fdn::LogLevel::critical) {
        KeyWindow& window = m_perKey[key];
        window.timestamps.removeBefore(cutoff);
        window.timestamps.append(now);
        const int dropped = std::exchange(window.pendingDropCount, 0);
        m_globalTimestamps.removeBefore(cutoff);
        m_globalTimestamps.append(now);
        maintainKeysLocked();
        return {true, dropped};
    }

    m_globalTimestamps.removeBefore(cutoff);
    if (m_globalTimestamps.count >= globalLimit) {
        ++m_perKey[key].pendingDropCount;
        return {};
    }
    const auto found = m_perKey.find(key);
    if (found != m_perKey.end()) {
        found->second.timestamps.removeBefore(cutoff);
        if (found->second.timestamps.count >= perKeyLimit) {
            ++found->second.pendingDropCount;
            return {};
        }
    }
    KeyWindow& window = found != m_perKey.end() ? found->second : m_perKey[key];
    window.timestamps.append(now);
    const int dropped = std::exchange(window.pendingDropCount, 0);
    m_globalTimestamps.append(now);
    maintainKeysLocked();
    return {true, dropped};
}

void SentryLogRateLimiter::maintainKeysLocked()
{
    const auto idle = [](const KeyWindow& window) { return window.timestamps.count == 0 && window.pendingDropCount == 0; };
    if (m_perKey.size() >= 1025)
        std::erase_if(m_perKey, [&](const auto& entry) { return idle(entry.second); });
    if (m_perKey.size() <= maxKeys)
        return;
    std::vector<std::pair<double, Key>> byNewest;
    byNewest.reserve(m_perKey.size());
    for (const auto& [key, window] : m_perKey)
        byNewest.emplace_back(window.timestamps.newest().value_or(-std::numeric_limits<double>::infinity()), key);
    std::sort(byNewest.begin(), byNewest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t surplus = m_perKey.size() - maxKeys;
    for (std::size_t i = 0; i < surplus; ++i)
        m_perKey.erase(byNewest[i].second);
}

std::size_t SentryLogRateLimiter::keyCount() const
{
    std::lock_guard lock(m_lock);
    return m_perKey.size();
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
    auto [stream, continuation] = fdn::makeStream<QueuedItem>(fdn::Buffering::newest(bufferCapacity));
    m_continuation = continuation;
    m_drainTask = fdn::spawn(*executor, [stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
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
    m_fallbackLog->write(SystemLog::Entry{QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("SentryLogDispatcher"),
                                          SystemLog::LogType::error,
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
                                   std::shared_ptr<SentryServicing> sentry, std::shared_ptr<SentryLogRateLimiter> rateLimiter,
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
    auto dispatcher = std::make_shared<SentryLogDispatcher>(SystemLog::defaultSink());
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
