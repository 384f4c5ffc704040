#pragma once

// The application's two shortcut log sinks: a prefixing wrapper and the shortcut log file.

#include "ShortcutsKit/shortcut_diagnostics.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace fdn {
class SerialQueue;
}

namespace ShortcutsKit {

// Forwards every line to the wrapped logger with "[<prefix>] " in front of the message.
class PrefixedShortcutLogger final : public ShortcutLogging
{
public:
    PrefixedShortcutLogger(QString prefix, std::shared_ptr<ShortcutLogging> wrapped);

    void log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata) override;

    const QString& prefix() const { return m_prefix; }

private:
    QString m_prefix;
    std::shared_ptr<ShortcutLogging> m_wrapped;
};

struct ShortcutLogFileLimits
{
    // Past this size the file is moved to "<path>.1" (replacing the older one) and a new file
    // starts, so the log never takes more than twice this.
    std::int64_t maxFileBytes = 1024 * 1024;
    // Lines waiting for the writing thread beyond this are dropped until it catches up.
    std::int64_t maxPendingBytes = 256 * 1024;
};

// Appends "[<time>] [<category>] <message>[ | k=v k=v]\n" lines to the shortcut log file. Callers
// on any thread only queue the line; a thread of the writer's own writes queued lines in
// batches, so a tap thread never waits on the disk. Write failures are swallowed.
class ShortcutLogFileWriter final : public ShortcutLogging
{
public:
    using Limits = ShortcutLogFileLimits;
    using Now = std::function<QDateTime()>;

    // `now` defaults to the wall time of the default clock.
    explicit ShortcutLogFileWriter(QString path, Limits limits = {}, Now now = {});
    // Writes what is still queued.
    ~ShortcutLogFileWriter() override;
    ShortcutLogFileWriter(const ShortcutLogFileWriter&) = delete;
    ShortcutLogFileWriter& operator=(const ShortcutLogFileWriter&) = delete;

    void log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata) override;

    // Blocks until every line queued so far is written (or given up).
    void flush();
    // Lines dropped because the queue was full.
    std::int64_t droppedLineCount() const;
    const QString& path() const { return m_path; }

    // The text of one line, without the time stamp's source.
    static QString formatLine(const QDateTime& time, ShortcutLogCategory category, const QString& message,
                              const ShortcutLogMetadata& metadata);

private:
    void writePending();

    const QString m_path;
    const Limits m_limits;
    const Now m_now;
    mutable std::mutex m_lock;
    QByteArray m_pending;
    bool m_writeQueued = false;
    std::int64_t m_dropped = 0;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace ShortcutsKit
