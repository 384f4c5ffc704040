#pragma once

// Our own client for the crash-reporting service's public envelope protocol: started once with
// options, it decorates events with its scope, runs the before-send hooks, and hands envelopes
// of events, feedback, log entries and transactions to its transport.
//
// Not built in (the options exist so settings can be logged and passed on): a native crash
// handler, automatic sessions and app-hang detection. Nothing is instrumented automatically.

#include "OnlineServices/CrashReporting/sentry_scope.h"
#include "OnlineServices/CrashReporting/sentry_transport.h"
#include "OnlineServices/CrashReporting/sentry_types.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Platform {

using SentryEventHook = std::function<std::optional<SentryEvent>(SentryEvent)>;
using SentryLogHook = std::function<std::optional<SentryLog>(SentryLog)>;
using SentrySpanHook = std::function<std::optional<SentrySpan>(SentrySpan)>;
using SentryScopeBlock = std::function<void(SentryScope&)>;

struct SentryOptions
{
    QString dsn;
    bool debug = false;
    QString environment;
    QString releaseName;
    QString dist;
    // A stack of the capturing thread on every captured event.
    bool attachStacktrace = true;
    bool enableCrashHandler = false;
    bool enableAutoSessionTracking = false;
    bool enableAppHangTracking = false;
    double appHangTimeoutInterval = 2.0;
    // The log channel.
    bool enableLogs = false;
    // Unset: no transaction is sampled.
    std::optional<double> tracesSampleRate;
    // Outgoing requests that may carry trace headers; this client adds none anywhere.
    QStringList tracePropagationTargets;
    SentryEventHook beforeSend;
    SentryLogHook beforeSendLog;
    SentrySpanHook beforeSendSpan;
};

class SentryClient;

// An open transaction. Thread-safe; everything after finish() is ignored.
class SentryTransaction
{
public:
    void setTag(const QString& key, const QString& value);
    void setData(const QString& key, const QJsonValue& value);
    void setMeasurement(const QString& name, double value, SentryMeasurementUnit unit);
    void finish(SentrySpanStatus status);
    bool isSampled() const { return m_sampled; }
    bool isFinished() const;
    SentrySpan snapshot() const;

private:
    friend class SentryClient;
    SentryTransaction(std::weak_ptr<SentryClient> client, SentrySpan span, bool sampled);

    std::weak_ptr<SentryClient> m_client;
    const bool m_sampled;
    mutable std::mutex m_mutex;
    SentrySpan m_span;
    bool m_finished = false;
};

class SentryClient : public std::enable_shared_from_this<SentryClient>
{
public:
    // `transport` replaces the HTTP transport made from the DSN (tests); `random` draws in
    // [0, 1) for transaction sampling.
    static std::shared_ptr<SentryClient> create(std::shared_ptr<SentryTransport> transport = nullptr,
                                                std::function<double()> random = {});

    // Calls `configure` once with the options, then starts. A second start is ignored. Without
    // a valid DSN the client stays disabled and every capture is a no-op.
    void start(const std::function<void(SentryOptions&)>& configure);
    bool isEnabled() const;
    SentryOptions options() const;

    void configureScope(const SentryScopeBlock& block);
    void setUser(std::optional<SentryUser> user);
    void addBreadcrumb(SentryBreadcrumb breadcrumb);

    // The id of the captured event, or the empty id when nothing was captured (disabled or
    // dropped by the event hook).
    SentryId captureError(const SentryError& error, const SentryScopeBlock& block = {});
    SentryId captureMessage(const QString& message, const SentryScopeBlock& block = {});
    void captureFeedback(const SentryFeedback& feedback);

    // The log channel; true when the entry was handed to the transport.
    bool log(SentryLevel level, const QString& body, std::map<QString, SentryAttribute> attributes = {});

    // Not bound to the scope. Sampled by the traces sample rate; unsampled transactions are
    // never sent.
    std::shared_ptr<SentryTransaction> startTransaction(const QString& name, const QString& operation);

    // Waits until the transport has sent what it holds, or the time-out passed.
    bool flush(std::chrono::milliseconds timeout);

    // Captures nothing from then on and shuts the transport down: what is still in flight is
    // cancelled and awaited. Any thread; continues on the caller's executor.
    QCoro::Task<void> shutdown();

private:
    friend class SentryTransaction;
    SentryClient(std::shared_ptr<SentryTransport> transport, std::function<double()> random);

    SentryId captureEvent(SentryEvent event, const SentryScopeBlock& block);
    void sendTransaction(const SentrySpan& span);
    void sendEnvelopeItem(const QString& type, const QJsonObject& payload, const std::optional<SentryId>& eventId,
                          const QJsonObject& extraItemHeaders = {});

    mutable std::mutex m_mutex;
    SentryOptions m_options;
    std::optional<SentryDsn> m_dsn;
    bool m_started = false;
    bool m_enabled = false;
    SentryScope m_scope;
    std::shared_ptr<SentryTransport> m_transport;
    std::function<double()> m_random;
};

// Stack of the calling thread, oldest call first, without the client's own frames.
SentryStacktrace captureCurrentStacktrace(int skipFrames = 0);

} // namespace Platform
