// Structured logging facade: loggers by label, pluggable handlers installed once per process.
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringBuilder>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace fdn {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 with libstdc++ 12 (the fuzz build) has no std::source_location; the same builtins
// give the call site.
struct SourceLocation
{
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE()) noexcept
    {
        SourceLocation where;
        where.m_file = file;
        where.m_function = function;
        where.m_line = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr const char* function_name() const noexcept { return m_function; }
    constexpr unsigned line() const noexcept { return m_line; }

private:
    const char* m_file = "";
    const char* m_function = "";
    unsigned m_line = 0;
};
#endif

enum class LogLevel { trace, debug, info, notice, warning, error, critical };

QString logLevelName(LogLevel level);
std::optional<LogLevel> logLevelFromName(QStringView name);

// A metadata value: text, a list of values or a dictionary of values.
class LogMetadataValue
{
public:
    using List = std::vector<LogMetadataValue>;
    using Dictionary = std::map<QString, LogMetadataValue>;

    LogMetadataValue() = default;
    LogMetadataValue(QString text) : m_value(std::move(text)) {}
    LogMetadataValue(const char* text) : m_value(QString::fromUtf8(text)) {}
    LogMetadataValue(List list) : m_value(std::move(list)) {}
    LogMetadataValue(Dictionary dictionary) : m_value(std::move(dictionary)) {}

    bool isString() const { return std::holds_alternative<QString>(m_value); }
    bool isList() const { return std::holds_alternative<List>(m_value); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(m_value); }
    const QString* string() const { return std::get_if<QString>(&m_value); }
    const List* list() const { return std::get_if<List>(&m_value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&m_value); }

    // Text for plain-text sinks: strings as they are, lists as "[a, b]", dictionaries as "[k: v]".
    QString description() const;
    QJsonValue toJson() const;

    friend bool operator==(const LogMetadataValue& a, const LogMetadataValue& b) { return a.m_value == b.m_value; }

private:
    std::variant<QString, List, Dictionary> m_value;
};

using LogMetadata = LogMetadataValue::Dictionary;

// Supplies context metadata (such as the signed-in user) at the moment a record is made.
using LogMetadataProvider = std::function<LogMetadata()>;

// A sink for records. One handler is made per logger by the process-wide factory.
// log() may be called from any thread at once; the stored level, metadata and provider are
// thread-safe in this base class.
class LogHandler
{
public:
    explicit LogHandler(LogLevel level = LogLevel::info) : m_level(level) {}
    virtual ~LogHandler() = default;
    LogHandler(const LogHandler&) = delete;
    LogHandler& operator=(const LogHandler&) = delete;

    virtual LogLevel logLevel() const { return m_level.load(std::memory_order_relaxed); }
    virtual void setLogLevel(LogLevel level) { m_level.store(level, std::memory_order_relaxed); }

    virtual LogMetadata metadata() const;
    virtual void setMetadata(LogMetadata metadata);
    virtual void setMetadataValue(const QString& key, std::optional<LogMetadataValue> value);

    virtual LogMetadataProvider metadataProvider() const;
    virtual void setMetadataProvider(LogMetadataProvider provider);

    // `metadata` is the logger's metadata overlaid by the call's own. `source` is the module that
    // made the call (the folder below src/ of `file`).
    virtual void log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source,
                     const char* file, const char* function, int line) = 0;

protected:
    // Handler metadata, then provider metadata, then `explicitMetadata`; later entries win.
    LogMetadata mergedMetadata(const LogMetadata& explicitMetadata) const;

private:
    std::atomic<LogLevel> m_level;
    mutable std::mutex m_mutex;
    LogMetadata m_metadata;
    LogMetadataProvider m_provider;
};

// Writes "<time> <level> <label> : <metadata> [<source>] <message>" lines to standard error.
class StreamLogHandler : public LogHandler
{
public:
    explicit StreamLogHandler(QString label, LogLevel level = LogLevel::info);
    void log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override;

private:
    QString m_label;
};

// Fans each record out to several handlers, each filtering by its own level.
class MultiplexLogHandler : public LogHandler
{
public:
    explicit MultiplexLogHandler(std::vector<std::unique_ptr<LogHandler>> handlers);

    // The lowest level of the children: the logger must not filter what one of them wants.
    LogLevel logLevel() const override;
    void setLogLevel(LogLevel level) override;
    LogMetadata metadata() const override;
    void setMetadata(LogMetadata metadata) override;
    void setMetadataValue(const QString& key, std::optional<LogMetadataValue> value) override;
    LogMetadataProvider metadataProvider() const override;
    void setMetadataProvider(LogMetadataProvider provider) override;
    void log(LogLevel level, const QString& message, const LogMetadata& metadata, const QString& source,
             const char* file, const char* function, int line) override;

    const std::vector<std::unique_ptr<LogHandler>>& handlers() const { return m_handlers; }

private:
    std::vector<std::unique_ptr<LogHandler>> m_handlers;
};

using LogHandlerFactory = std::function<std::unique_ptr<LogHandler>(const QString& label)>;

class LoggingSystem
{
public:
    // Installs the process-wide handler factory. Only the first call takes effect; a later call
    // is refused (returns false and says so on standard error). Until then loggers write to
    // standard error from level info up, or from the level setFallbackLevel names.
    static bool bootstrap(LogHandlerFactory factory);
    // Until bootstrap, standard error gets `level` and above (info unless set).
    static void setFallbackLevel(LogLevel level);
    static bool isBootstrapped();
    static std::unique_ptr<LogHandler> makeHandler(const QString& label);

    // Tests only: forget the installed factory so the next bootstrap is accepted.
    static void resetForTesting();
};

// A message that is only built when the record passes the level check: plain text, or any
// callable returning text (for messages that are costly to format).
class LogMessage
{
public:
    LogMessage(const QString& text) : m_text(&text) {}
    LogMessage(const char* text) : m_literal(text) {}
    template<typename A, typename B>
    LogMessage(const QStringBuilder<A, B>& text) : m_owned(QString(text))
                                                 , m_text(&*m_owned)
    {
    }
    template<typename F>
    requires(std::is_invocable_r_v<QString, F&> && !std::is_convertible_v<F, QString>) LogMessage(F&& f)
        : m_callable(static_cast<const void*>(&f))
        , m_call([](const void* c) {
            return QString((*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(c)))());
        })
    {
    }

    QString text() const;

    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

private:
    std::optional<QString> m_owned;
    const QString* m_text = nullptr;
    const char* m_literal = nullptr;
    const void* m_callable = nullptr;
    QString (*m_call)(const void*) = nullptr;
};

// A logger for one label. Copies share the handler; metadata set on a logger stays with it.
class Logger
{
public:
    explicit Logger(QString label);
    Logger(QString label, std::shared_ptr<LogHandler> handler);

    const QString& label() const { return m_label; }
    LogLevel logLevel() const;
    void setLogLevel(LogLevel level);
    bool isEnabled(LogLevel level) const { return level >= logLevel(); }

    const LogMetadata& metadata() const { return m_metadata; }
    void setMetadataValue(const QString& key, std::optional<LogMetadataValue> value);
    const std::shared_ptr<LogHandler>& handler() const { return m_handler; }

    void log(LogLevel level, const LogMessage& message, const LogMetadata& metadata = {},
             SourceLocation where = SourceLocation::current()) const;

    void trace(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::trace, m, md, w);
    }
    void debug(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::debug, m, md, w);
    }
    void info(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::info, m, md, w);
    }
    void notice(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::notice, m, md, w);
    }
    void warning(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::warning, m, md, w);
    }
    void error(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::error, m, md, w);
    }
    void critical(const LogMessage& m, const LogMetadata& md = {}, SourceLocation w = SourceLocation::current()) const
    {
        log(LogLevel::critical, m, md, w);
    }

private:
    QString m_label;
    std::shared_ptr<LogHandler> m_handler;
    std::optional<LogLevel> m_level;
    LogMetadata m_metadata;
};

} // namespace fdn

// Skips evaluating the message and metadata arguments entirely when the level is filtered.
#define FDN_LOG(logger, level, ...)                                                                                    \
    do {                                                                                                               \
        if ((logger).isEnabled(level))                                                                                 \
            (logger).log((level), __VA_ARGS__);                                                                        \
    } while (false)
