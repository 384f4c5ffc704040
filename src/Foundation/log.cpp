#include "Foundation/log.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fdn {

namespace {

constexpr const char* kLevelNames[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};

struct FactoryState
{
    std::mutex mutex;
    LogHandlerFactory factory;
    std::atomic<bool> installed{false};
    // What standard error gets from loggers until bootstrap.
    std::atomic<LogLevel> fallbackMinimum{LogLevel::info};
};

FactoryState& factoryState()
{
    static FactoryState state;
    return state;
}

// The module of a source file: the folder right below "src/", else the file's folder name.
QString moduleOf(const char* file)
{
    if (!file || !*file)
        return {};
    const char* start = nullptr;
    for (const char* p = std::strstr(file, "src/"); p; p = std::strstr(p + 1, "src/"))
        start = p + 4;
    if (start) {
        const char* end = std::strchr(start, '/');
        if (end)
            return QString::fromUtf8(start, end - start);
    }
    const char* slash = std::strrchr(file, '/');
    if (!slash || slash == file)
        return {};
    const char* prev = slash - 1;
    while (prev > file && *(prev - 1) != '/')
        --prev;
    return QString::fromUtf8(prev, slash - prev);
}

// Until bootstrap, a logger writes to standard error; afterwards its first record resolves the
// installed factory's handler, so loggers made before bootstrap (static ones) still end up there.
class DeferredHandler final : public LogHandler
{
public:
    explicit DeferredHandler(QString label) : LogHandler(LogLevel::info), m_label(std::move(label)), m_fallback(m_label)
    {
    }

    LogLevel logLevel() const override
    {
        const LogLevel level = target().logLevel();
        return usesFallback() ? std::max(level, factoryState().fallbackMinimum.load()) : level;
    }
    void setLogLevel(LogLevel level) override { target().setLogLevel(level); }
    LogMetadata metadata() const override { return target().metadata(); }
    void setMetadata(LogMetadata md) override { target().setMetadata(std::move(md)); }
    void setMetadataValue(const QString& key, std::optional<LogMetadataValue> value) override
    {
        target().setMetadataValue(key, std::move(value));
    }
    LogMetadataProvider metadataProvider() const override { return target().metadataProvider(); }
    void setMetadataProvider(LogMetadataProvider provider) override
    {
        target().setMetadataProvider(std::move(provider));
    }
    void log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override
    {
        if (usesFallback() && level < factoryState().fallbackMinimum.load())
            return;
        target().log(level, message, metadata, source, file, function, line);
    }

private:
    bool usesFallback() const { return &target() == &m_fallback; }

    LogHandler& target() const
    {
        if (LogHandler* resolved = m_resolved.load(std::memory_order_acquire))
            return *resolved;
        if (!LoggingSystem::isBootstrapped())
            return const_cast<StreamLogHandler&>(m_fallback);
        std::lock_guard lock(m_mutex);
        if (!m_real) {
            m_real = LoggingSystem::makeHandler(m_label);
            m_resolved.store(m_real.get(), std::memory_order_release);
        }
        return *m_real;
    }

    QString m_label;
    StreamLogHandler m_fallback;
    mutable std::mutex m_mutex;
    mutable std::unique_ptr<LogHandler> m_real;
    mutable std::atomic<LogHandler*> m_resolved{nullptr};
};

} // namespace

QString logLevelName(LogLevel level)
{
    return QString::fromLatin1(kLevelNames[static_cast<int>(level)]);
}

std::optional<LogLevel> logLevelFromName(QStringView name)
{
    for (int i = 0; i < 7; ++i) {
        if (name == QLatin1String(kLevelNames[i]))
            return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

QString LogMetadataValue::description() const
{
    if (const auto* s = string())
        return *s;
    QStringList parts;
    if (const auto* l = list()) {
        for (const auto& item : *l)
            parts.append(item.description());
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    for (const auto& [key, value] : *dictionary())
        parts.append(key + QLatin1String(": ") + value.description());
    return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
}

QJsonValue LogMetadataValue::toJson() const
{
    if (const auto* s = string())
        return *s;
    if (const auto* l = list()) {
        QJsonArray array;
        for (const auto& item : *l)
            array.append(item.toJson());
        return array;
    }
    QJsonObject object;
    for (const auto& [key, value] : *dictionary())
        object.insert(key, value.toJson());
    return object;
}

LogMetadata LogHandler::metadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

void LogHandler::setMetadata(LogMetadata metadata)
{
    std::lock_guard lock(m_mutex);
    m_metadata = std::move(metadata);
}

void LogHandler::setMetadataValue(const QString& key, std::optional<LogMetadataValue> value)
{
    std::lock_guard lock(m_mutex);
    if (value)
        m_metadata[key] = std::move(*value);
    else
        m_metadata.erase(key);
}

LogMetadataProvider LogHandler::metadataProvider() const
{
    std::lock_guard lock(m_mutex);
    return m_provider;
}

void LogHandler::setMetadataProvider(LogMetadataProvider provider)
{
    std::lock_guard lock(m_mutex);
    m_provider = std::move(provider);
}

LogMetadata LogHandler::mergedMetadata(const LogMetadata& explicitMetadata) const
{
    LogMetadata merged = metadata();
    if (const auto provider = metadataProvider()) {
        for (auto& [key, value] : provider())
            merged[key] = std::move(value);
    }
    for (const auto& [key, value] : explicitMetadata)
        merged[key] = value;
    return merged;
}

StreamLogHandler::StreamLogHandler(QString label, LogLevel level) : LogHandler(level), m_label(std::move(label)) {}

void StreamLogHandler::log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source,
                           const char*, const char*, int)
{
    QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + logLevelName(level)
        + QLatin1Char(' ') + m_label + QLatin1String(" :");
    const LogMetadata merged = mergedMetadata(metadata);
    for (const auto& [key, value] : merged)
        line += QLatin1Char(' ') + key + QLatin1Char('=') + value.description();
    line += QLatin1String(" [") + source + QLatin1String("] ") + message + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    // One write call per record keeps lines from different threads whole.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

MultiplexLogHandler::MultiplexLogHandler(std::vector<std::unique_ptr<LogHandler>> handlers)
    : m_handlers(std::move(handlers))
{
}

LogLevel MultiplexLogHandler::logLevel() const
{
    if (m_handlers.empty())
        return LogLevel::critical;
    LogLevel lowest = LogLevel::critical;
    for (const auto& h : m_handlers)
        lowest = std::min(lowest, h->logLevel());
    return lowest;
}

void MultiplexLogHandler::setLogLevel(LogLevel level)
{
    for (auto& h : m_handlers)
        h->setLogLevel(level);
}

LogMetadata MultiplexLogHandler::metadata() const
{
    LogMetadata merged;
    for (const auto& h : m_handlers) {
        for (auto& [key, value] : h->metadata())
            merged.insert_or_assign(key, std::move(value));
    }
    return merged;
}

void MultiplexLogHandler::setMetadata(LogMetadata metadata)
{
    for (auto& h : m_handlers)
        h->setMetadata(metadata);
}

void MultiplexLogHandler::setMetadataValue(const QString& key, std::optional<LogMetadataValue> value)
{
    for (auto& h : m_handlers)
        h->setMetadataValue(key, value);
}

LogMetadataProvider MultiplexLogHandler::metadataProvider() const
{
    std::vector<LogMetadataProvider> providers;
    for (const auto& h : m_handlers) {
        if (auto p = h->metadataProvider())
            providers.push_back(std::move(p));
    }
    if (providers.empty())
        return {};
    return [providers] {
        LogMetadata merged;
        for (const auto& p : providers) {
            for (auto& [key, value] : p())
                merged.insert_or_assign(key, std::move(value));
        }
        return merged;
    };
}

void MultiplexLogHandler::setMetadataProvider(LogMetadataProvider provider)
{
    for (auto& h : m_handlers)
        h->setMetadataProvider(provider);
}

void MultiplexLogHandler::log(LogLevel level, const QString& message, const LogMetadata& metadata,
                              const QString& source, const char* file, const char* function, int line)
{
    for (auto& h : m_handlers) {
        if (level >= h->logLevel())
            h->log(level, message, metadata, source, file, function, line);
    }
}

bool LoggingSystem::bootstrap(LogHandlerFactory factory)
{
    auto& state = factoryState();
    std::lock_guard lock(state.mutex);
    if (state.installed.load()) {
        std::fputs("LoggingSystem::bootstrap called more than once; the later call is ignored\n", stderr);
        return false;
    }
    state.factory = std::move(factory);
    state.installed.store(true, std::memory_order_release);
    return true;
}

void LoggingSystem::setFallbackLevel(LogLevel level)
{
    factoryState().fallbackMinimum.store(level);
}

bool LoggingSystem::isBootstrapped()
{
    return factoryState().installed.load(std::memory_order_acquire);
}

std::unique_ptr<LogHandler> LoggingSystem::makeHandler(const QString& label)
{
    auto& state = factoryState();
    LogHandlerFactory factory;
    {
        std::lock_guard lock(state.mutex);
        factory = state.factory;
    }
    std::unique_ptr<LogHandler> handler;
    if (factory)
        handler = factory(label);
    if (!handler)
        handler = std::make_unique<StreamLogHandler>(label);
    return handler;
}

void LoggingSystem::resetForTesting()
{
    auto& state = factoryState();
    std::lock_guard lock(state.mutex);
    state.factory = nullptr;
    state.installed.store(false);
}

QString LogMessage::text() const
{
    if (m_text)
        return *m_text;
    if (m_literal)
        return QString::fromUtf8(m_literal);
    if (m_call)
        return m_call(m_callable);
    return {};
}

Logger::Logger(QString label) : m_label(std::move(label))
{
    if (LoggingSystem::isBootstrapped())
        m_handler = LoggingSystem::makeHandler(m_label);
    else
        m_handler = std::make_shared<DeferredHandler>(m_label);
}

Logger::Logger(QString label, std::shared_ptr<LogHandler> handler)
    : m_label(std::move(label))
    , m_handler(std::move(handler))
{
}

LogLevel Logger::logLevel() const
{
    return m_level ? *m_level : m_handler->logLevel();
}

void Logger::setLogLevel(LogLevel level)
{
    m_level = level;
}

void Logger::setMetadataValue(const QString& key, std::optional<LogMetadataValue> value)
{
    if (value)
        m_metadata[key] = std::move(*value);
    else
        m_metadata.erase(key);
}

void Logger::log(LogLevel level, const LogMessage& message, const LogMetadata& metadata, SourceLocation where) const
{
    if (!isEnabled(level))
        return;
    const QString source = moduleOf(where.file_name());
    if (m_metadata.empty()) {
        m_handler->log(level, message.text(), metadata, source, where.file_name(), where.function_name(),
                       static_cast<int>(where.line()));
        return;
    }
    LogMetadata merged = m_metadata;
    for (const auto& [key, value] : metadata)
        merged.insert_or_assign(key, value);
    m_handler->log(level, message.text(), merged, source, where.file_name(), where.function_name(),
                   static_cast<int>(where.line()));
}

} // namespace fdn
