#include "Platform/SystemLog/system_log.h"

#include "Platform/SystemLog/journal_system_log.h"
#include "Platform/SystemLog/stderr_system_log.h"

#include <systemd/sd-journal.h>

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace SystemLog {
namespace {

int journalPriority(LogType type)
{
    switch (type) {
    case LogType::debug:
        return 7; // LOG_DEBUG
    case LogType::info:
        return 6; // LOG_INFO
    case LogType::notice:
        return 5; // LOG_NOTICE
    case LogType::warning:
        return 4; // LOG_WARNING
    case LogType::error:
        return 3; // LOG_ERR
    case LogType::fault:
        return 2; // LOG_CRIT
    }
    return 6;
}

const char* typeName(LogType type)
{
    switch (type) {
    case LogType::debug:
        return "debug";
    case LogType::info:
        return "info";
    case LogType::notice:
        return "notice";
    case LogType::warning:
        return "warning";
    case LogType::error:
        return "error";
    case LogType::fault:
        return "fault";
    }
    return "info";
}

} // namespace

bool JournalSystemLog::isAvailable()
{
    struct stat info
    {
    };
    return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
}

bool JournalSystemLog::isEnabled(LogType) const
{
    return true;
}

void JournalSystemLog::write(const Entry& entry)
{
    const QByteArray message = entry.text.toUtf8();
    const QByteArray subsystem = entry.subsystem.toUtf8();
    const QByteArray category = entry.category.toUtf8();
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", journalPriority(entry.type),
                    "VORELA_SUBSYSTEM=%s", subsystem.constData(), "VORELA_CATEGORY=%s", category.constData(), nullptr);
}

bool StderrSystemLog::isEnabled(LogType type) const
{
    return type >= m_minimum;
}

QByteArray StderrSystemLog::formatLine(const Entry& entry)
{
    QString text = entry.text;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .replace(QLatin1Char('\r'), QLatin1String("\\r"));
    QByteArray line = entry.subsystem.toUtf8() + '[' + entry.category.toUtf8() + "] " + typeName(entry.type) + ": "
        + text.toUtf8();
    line.append('\n');
    return line;
}

void StderrSystemLog::write(const Entry& entry)
{
    // One write per entry so lines of concurrent threads do not interleave.
    const QByteArray line = formatLine(entry);
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.constData() + done, static_cast<size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

std::shared_ptr<SystemLogSink> defaultSink()
{
    static const std::shared_ptr<SystemLogSink> sink = []() -> std::shared_ptr<SystemLogSink> {
        if (JournalSystemLog::isAvailable())
            return std::make_shared<JournalSystemLog>();
        return std::make_shared<StderrSystemLog>(2, standardErrorLevel());
    }();
    return sink;
}

std::optional<LogType> parseLevel(const QString& name)
{
    const QString level = name.trimmed().toLower();
    if (level == QLatin1String("debug") || level == QLatin1String("trace"))
        return LogType::debug;
    if (level == QLatin1String("info"))
        return LogType::info;
    if (level == QLatin1String("notice"))
        return LogType::notice;
    if (level == QLatin1String("warning"))
        return LogType::warning;
    if (level == QLatin1String("error"))
        return LogType::error;
    if (level == QLatin1String("fault"))
        return LogType::fault;
    return std::nullopt;
}

std::optional<LogType> requestedLevel()
{
    return parseLevel(qEnvironmentVariable("VORELA_LOG_LEVEL"));
}

LogType standardErrorLevel()
{
    // A terminal shows what needs the person's attention; the journal and the log files keep the rest.
    return requestedLevel().value_or(LogType::warning);
}

} // namespace SystemLog
