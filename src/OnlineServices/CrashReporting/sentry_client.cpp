#include "OnlineServices/CrashReporting/sentry_client.h"

#include "Foundation/json.h"
#include "Foundation/type_name.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>

namespace Platform {

namespace {

const QString kClientName = QStringLiteral("vorela.crash-reporting/1.0");

double epochSeconds(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch()) / 1000.0;
}

QString hexAddress(quint64 address)
{
    return QStringLiteral("0x") + QString::number(address, 16);
}

QJsonObject frameJson(const SentryFrame& frame)
{
    QJsonObject object;
    if (!frame.function.isEmpty())
        object.insert(QStringLiteral("function"), frame.function);
    if (!frame.fileName.isEmpty())
        object.insert(QStringLiteral("filename"), frame.fileName);
    if (!frame.module.isEmpty())
        object.insert(QStringLiteral("module"), frame.module);
    if (!frame.package.isEmpty())
        object.insert(QStringLiteral("package"), frame.package);
    if (frame.inApp)
        object.insert(QStringLiteral("in_app"), *frame.inApp);
    if (frame.instructionAddress)
        object.insert(QStringLiteral("instruction_addr"), hexAddress(frame.instructionAddress));
    return object;
}

QJsonObject stacktraceJson(const SentryStacktrace& stacktrace)
{
    QJsonArray frames;
    for (const SentryFrame& frame : stacktrace.frames)
        frames.append(frameJson(frame));
    return {{QStringLiteral("frames"), frames}};
}

template<typename Map>
QJsonObject mapJson(const Map& map)
{
    QJsonObject object;
    for (const auto& [key, value] : map)
        object.insert(key, value);
    return object;
}

QJsonObject userJson(const SentryUser& user)
{
    QJsonObject object{{QStringLiteral("id"), user.userId}};
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    if (user.username)
        object.insert(QStringLiteral("username"), *user.username);
    return object;
}

QJsonObject eventJson(const SentryEvent& event, const QString& sdkName)
{
    QJsonObject object{
        {QStringLiteral("event_id"), event.eventId.text()},
        {QStringLiteral("timestamp"), epochSeconds(event.timestamp)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), sentryLevelName(event.level)},
        {QStringLiteral("sdk"),
         QJsonObject{{QStringLiteral("name"), sdkName}, {QStringLiteral("version"), QStringLiteral("1.0")}}},
    };
    if (event.message)
        object.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), *event.message}});
    if (event.exceptions) {
        QJsonArray values;
        for (const SentryException& exception : *event.exceptions) {
            QJsonObject item{{QStringLiteral("type"), exception.type}, {QStringLiteral("value"), exception.value}};
            if (!exception.module.isEmpty())
                item.insert(QStringLiteral("module"), exception.module);
            if (exception.stacktrace)
                item.insert(QStringLiteral("stacktrace"), stacktraceJson(*exception.stacktrace));
            values.append(item);
        }
        object.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (event.stacktrace)
        object.insert(QStringLiteral("stacktrace"), stacktraceJson(*event.stacktrace));
    if (!event.threads.empty()) {
        QJsonArray values;
        for (const SentryThread& thread : event.threads) {
            QJsonObject item{{QStringLiteral("id"), thread.id},
                             {QStringLiteral("main"), thread.main},
                             {QStringLiteral("crashed"), thread.crashed},
                             {QStringLiteral("current"), thread.current}};
            if (!thread.name.isEmpty())
                item.insert(QStringLiteral("name"), thread.name);
            if (thread.stacktrace)
                item.insert(QStringLiteral("stacktrace"), stacktraceJson(*thread.stacktrace));
            values.append(item);
        }
        object.insert(QStringLiteral("threads"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (!event.tags.empty())
        object.insert(QStringLiteral("tags"), mapJson(event.tags));
    if (!event.extra.empty())
        object.insert(QStringLiteral("extra"), mapJson(event.extra));
    if (!event.contexts.empty())
        object.insert(QStringLiteral("contexts"), mapJson(event.contexts));
    if (event.user)
        object.insert(QStringLiteral("user"), userJson(*event.user));
    if (!event.breadcrumbs.empty()) {
        QJsonArray values;
        for (const SentryBreadcrumb& crumb : event.breadcrumbs) {
            QJsonObject item{{QStringLiteral("timestamp"), epochSeconds(crumb.timestamp)},
                             {QStringLiteral("level"), sentryLevelName(crumb.level)},
                             {QStringLiteral("category"), crumb.category},
                             {QStringLiteral("message"), crumb.message}};
            if (!crumb.data.empty())
                item.insert(QStringLiteral("data"), mapJson(crumb.data));
            values.append(item);
        }
        object.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (!event.release.isEmpty())
        object.insert(QStringLiteral("release"), event.release);
    if (!event.dist.isEmpty())
        object.insert(QStringLiteral("dist"), event.dist);
    if (!event.environment.isEmpty())
        object.insert(QStringLiteral("environment"), event.environment);
    return object;
}

QJsonObject attributeJson(const SentryAttribute& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return {{QStringLiteral("value"), *text}, {QStringLiteral("type"), QStringLiteral("string")}};
    if (const auto* integer = std::get_if<qint64>(&value))
        return {{QStringLiteral("value"), *integer}, {QStringLiteral("type"), QStringLiteral("integer")}};
    if (const auto* number = std::get_if<double>(&value))
        return {{QStringLiteral("value"), *number}, {QStringLiteral("type"), QStringLiteral("double")}};
    return {{QStringLiteral("value"), std::get<bool>(value)}, {QStringLiteral("type"), QStringLiteral("boolean")}};
}

QString logLevelWireName(SentryLevel level)
{
    return level == SentryLevel::warning ? QStringLiteral("warn") : sentryLevelName(level);
}

QString randomHex(int digits)
{
    QString text;
    while (text.size() < digits)
        text += QUuid::createUuid().toString(QUuid::Id128);
    return text.left(digits);
}

} // namespace

SentryStacktrace captureCurrentStacktrace(int skipFrames)
{
    void* addresses[64];
    const int count = backtrace(addresses, 64);
    static const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    SentryStacktrace stacktrace;
    // Innermost first from backtrace(); the protocol wants the oldest call first.
    for (int i = count - 1; i >= 1 + skipFrames; --i) {
        SentryFrame frame;
        frame.instructionAddress = reinterpret_cast<quintptr>(addresses[i]);
        Dl_info info{};
        if (dladdr(addresses[i], &info) != 0) {
            if (info.dli_sname)
                frame.function = fdn::demangled(info.dli_sname);
            if (info.dli_fname) {
                const QString path = QString::fromLocal8Bit(info.dli_fname);
                // The module's name only: a full path would carry the user's home folder.
                frame.package = QFileInfo(path).fileName();
                frame.inApp = QFileInfo(path).canonicalFilePath() == executable;
            }
        }
        stacktrace.frames.push_back(std::move(frame));
    }
    return stacktrace;
}

SentryTransaction::SentryTransaction(std::weak_ptr<SentryClient> client, SentrySpan span, bool sampled)
    : m_client(std::move(client))
    , m_sampled(sampled)
    , m_span(std::move(span))
{
}

void SentryTransaction::setTag(const QString& key, const QString& value)
{
    std::lock_guard lock(m_mutex);
    if (!m_finished)
        m_span.tags[key] = value;
}

void SentryTransaction::setData(const QString& key, const QJsonValue& value)
{
    std::lock_guard lock(m_mutex);
    if (!m_finished)
        m_span.data[key] = value;
}

void SentryTransaction::setMeasurement(const QString& name, double value, SentryMeasurementUnit unit)
{
    std::lock_guard lock(m_mutex);
    if (!m_finished)
        m_span.measurements[name] = {value, unit};
}

void SentryTransaction::finish(SentrySpanStatus status)
{
    SentrySpan finished;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_span.status = status;
        m_span.endTimestamp = QDateTime::currentDateTimeUtc();
        finished = m_span;
    }
    if (!m_sampled)
        return;
    if (const auto client = m_client.lock())
        client->sendTransaction(finished);
}

bool SentryTransaction::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

SentrySpan SentryTransaction::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_span;
}

SentryClient::SentryClient(std::shared_ptr<SentryTransport> transport, std::function<double()> random)
    : m_transport(std::move(transport))
    , m_random(random ? std::move(random) : [] { return QRandomGenerator::global()->generateDouble(); })
{
}

std::shared_ptr<SentryClient> SentryClient::create(std::shared_ptr<SentryTransport> transport,
                                                   std::function<double()> random)
{
    return std::shared_ptr<SentryClient>(new SentryClient(std::move(transport), std::move(random)));
}

void SentryClient::start(const std::function<void(SentryOptions&)>& configure)
{
    SentryOptions options;
    if (configure)
        configure(options);
    std::lock_guard lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    m_options = std::move(options);
    m_dsn = SentryDsn::parse(m_options.dsn);
    if (!m_dsn)
        return;
    if (!m_transport)
        m_transport = std::make_shared<HttpSentryTransport>(*m_dsn, kClientName);
    m_enabled = true;
}

bool SentryClient::isEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

SentryOptions SentryClient::options() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

void SentryClient::configureScope(const SentryScopeBlock& block)
{
    std::lock_guard lock(m_mutex);
    block(m_scope);
}

void SentryClient::setUser(std::optional<SentryUser> user)
{
    std::lock_guard lock(m_mutex);
    m_scope.setUser(std::move(user));
}

void SentryClient::addBreadcrumb(SentryBreadcrumb breadcrumb)
{
    std::lock_guard lock(m_mutex);
    m_scope.addBreadcrumb(std::move(breadcrumb));
}

SentryId SentryClient::captureError(const SentryError& error, const SentryScopeBlock& block)
{
    SentryEvent event;
    event.level = SentryLevel::error;
    event.error = error;
    event.exceptions = std::vector<SentryException>{
        {error.domain, QStringLiteral("Code: ") + QString::number(error.code), QString(), std::nullopt}};
    return captureEvent(std::move(event), block);
}

SentryId SentryClient::captureMessage(const QString& message, const SentryScopeBlock& block)
{
    SentryEvent event;
    event.level = SentryLevel::info;
    event.message = message;
    return captureEvent(std::move(event), block);
}

SentryId SentryClient::captureEvent(SentryEvent event, const SentryScopeBlock& block)
{
    SentryEventHook hook;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled)
            return SentryId::empty();
        SentryScope scope = m_scope;
        if (block)
            block(scope);
        scope.applyTo(event);
        event.release = m_options.releaseName;
        event.dist = m_options.dist;
        event.environment = m_options.environment;
        hook = m_options.beforeSend;
        if (m_options.attachStacktrace && event.threads.empty()) {
            SentryThread thread;
            thread.id = qint64(gettid());
            thread.current = true;
            thread.main = QCoreApplication::instance()
                && QThread::currentThread() == QCoreApplication::instance()->thread();
            thread.stacktrace = captureCurrentStacktrace(2);
            event.threads.push_back(std::move(thread));
        }
    }
    event.eventId = SentryId::random();
    event.timestamp = QDateTime::currentDateTimeUtc();
    if (hook) {
        std::optional<SentryEvent> kept = hook(std::move(event));
        if (!kept)
            return SentryId::empty();
        event = std::move(*kept);
    }
    sendEnvelopeItem(QStringLiteral("event"), eventJson(event, kClientName), event.eventId);
    return event.eventId;
}

void SentryClient::captureFeedback(const SentryFeedback& feedback)
{
    SentryEvent event;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled)
            return;
        event.release = m_options.releaseName;
        event.environment = m_options.environment;
    }
    event.eventId = SentryId::random();
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.level = SentryLevel::info;
    QJsonObject context{
        {QStringLiteral("message"), feedback.message},
        {QStringLiteral("source"), feedback.source == 1 ? QStringLiteral("custom") : QStringLiteral("widget")}};
    if (feedback.name)
        context.insert(QStringLiteral("name"), *feedback.name);
    if (feedback.email)
        context.insert(QStringLiteral("contact_email"), *feedback.email);
    if (feedback.associatedEventId)
        context.insert(QStringLiteral("associated_event_id"), feedback.associatedEventId->text());
    event.contexts[QStringLiteral("feedback")] = context;
    sendEnvelopeItem(QStringLiteral("feedback"), eventJson(event, kClientName), event.eventId);
}

bool SentryClient::log(SentryLevel level, const QString& body, std::map<QString, SentryAttribute> attributes)
{
    SentryLogHook hook;
    SentryLog entry{QDateTime::currentDateTimeUtc(), level, body, std::move(attributes)};
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled || !m_options.enableLogs)
            return false;
        hook = m_options.beforeSendLog;
        entry.attributes.try_emplace(QStringLiteral("sentry.environment"), m_options.environment);
        entry.attributes.try_emplace(QStringLiteral("sentry.release"), m_options.releaseName);
        entry.attributes.try_emplace(QStringLiteral("sentry.sdk.name"), kClientName);
    }
    if (hook) {
        std::optional<SentryLog> kept = hook(std::move(entry));
        if (!kept)
            return false;
        entry = std::move(*kept);
    }
    QJsonObject attributesJson;
    for (const auto& [key, value] : entry.attributes)
        attributesJson.insert(key, attributeJson(value));
    const QJsonObject item{{QStringLiteral("timestamp"), epochSeconds(entry.timestamp)},
                           {QStringLiteral("trace_id"), randomHex(32)},
                           {QStringLiteral("level"), logLevelWireName(entry.level)},
                           {QStringLiteral("body"), entry.body},
                           {QStringLiteral("attributes"), attributesJson}};
    sendEnvelopeItem(QStringLiteral("log"), QJsonObject{{QStringLiteral("items"), QJsonArray{item}}}, std::nullopt,
                     {{QStringLiteral("item_count"), 1},
                      {QStringLiteral("content_type"), QStringLiteral("application/vnd.sentry.items.log+json")}});
    return true;
}

std::shared_ptr<SentryTransaction> SentryClient::startTransaction(const QString& name, const QString& operation)
{
    bool sampled = false;
    {
        std::lock_guard lock(m_mutex);
        sampled = m_enabled && m_options.tracesSampleRate && m_random() < *m_options.tracesSampleRate;
    }
    SentrySpan span;
    span.traceId = randomHex(32);
    span.spanId = randomHex(16);
    span.name = name;
    span.operation = operation;
    span.startTimestamp = QDateTime::currentDateTimeUtc();
    return std::shared_ptr<SentryTransaction>(new SentryTransaction(weak_from_this(), std::move(span), sampled));
}

void SentryClient::sendTransaction(const SentrySpan& finished)
{
    SentrySpanHook hook;
    QString release;
    QString environment;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled)
            return;
        hook = m_options.beforeSendSpan;
        release = m_options.releaseName;
        environment = m_options.environment;
    }
    SentrySpan span = finished;
    if (hook) {
        std::optional<SentrySpan> kept = hook(std::move(span));
        if (!kept)
            return;
        span = std::move(*kept);
    }
    QJsonObject trace{{QStringLiteral("trace_id"), span.traceId},
                      {QStringLiteral("span_id"), span.spanId},
                      {QStringLiteral("op"), span.operation},
                      {QStringLiteral("status"), sentrySpanStatusName(span.status)}};
    if (!span.data.empty())
        trace.insert(QStringLiteral("data"), mapJson(span.data));
    QJsonObject measurements;
    for (const auto& [key, measurement] : span.measurements)
        measurements.insert(key,
                            QJsonObject{{QStringLiteral("value"), measurement.first},
                                        {QStringLiteral("unit"), sentryMeasurementUnitName(measurement.second)}});
    const SentryId eventId = SentryId::random();
    QJsonObject payload{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("event_id"), eventId.text()},
                        {QStringLiteral("transaction"), span.name},
                        {QStringLiteral("start_timestamp"), epochSeconds(span.startTimestamp)},
                        {QStringLiteral("timestamp"), epochSeconds(span.endTimestamp)},
                        {QStringLiteral("platform"), QStringLiteral("native")},
                        {QStringLiteral("contexts"), QJsonObject{{QStringLiteral("trace"), trace}}},
                        {QStringLiteral("spans"), QJsonArray()}};
    if (!span.tags.empty())
        payload.insert(QStringLiteral("tags"), mapJson(span.tags));
    if (!measurements.isEmpty())
        payload.insert(QStringLiteral("measurements"), measurements);
    if (!release.isEmpty())
        payload.insert(QStringLiteral("release"), release);
    if (!environment.isEmpty())
        payload.insert(QStringLiteral("environment"), environment);
    sendEnvelopeItem(QStringLiteral("transaction"), payload, eventId);
}

void SentryClient::sendEnvelopeItem(const QString& type, const QJsonObject& payload,
                                    const std::optional<SentryId>& eventId, const QJsonObject& extraItemHeaders)
{
    std::shared_ptr<SentryTransport> transport;
    QString dsn;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
        dsn = m_dsn ? m_dsn->text() : QString();
    }
    if (!transport)
        return;
    const fdn::JsonWriter writer;
    QJsonObject header{{QStringLiteral("sent_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), kClientName}}}};
    if (eventId)
        header.insert(QStringLiteral("event_id"), eventId->text());
    const QByteArray body = writer.write(payload);
    QJsonObject itemHeader = extraItemHeaders;
    itemHeader.insert(QStringLiteral("type"), type);
    itemHeader.insert(QStringLiteral("length"), qint64(body.size()));
    transport->send(writer.write(header) + '\n' + writer.write(itemHeader) + '\n' + body + '\n');
}

QCoro::Task<void> SentryClient::shutdown()
{
    std::shared_ptr<SentryTransport> transport;
    {
        std::lock_guard lock(m_mutex);
        m_enabled = false;
        transport = m_transport;
    }
    if (transport)
        co_await transport->shutdown();
}

bool SentryClient::flush(std::chrono::milliseconds timeout)
{
    std::shared_ptr<SentryTransport> transport;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
    }
    return transport ? transport->flush(timeout) : true;
}

} // namespace Platform
