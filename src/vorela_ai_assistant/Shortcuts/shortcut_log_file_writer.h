#pragma once
// The shortcut service's own log: lines formatted at once, buffered, and written in batches
// (after a short delay, or at once when the buffer is full) to one size-capped file per run,
// made with the run's first line. At creation the folder is pruned so the logs of all runs stay
// within a budget.

#include "ShortcutsKit/shortcut_diagnostics.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

struct ShortcutLogFileWriterLimits
{
    std::int64_t maxFileBytes = 1048576;
    std::int64_t maxBufferedBytes = 65536;
    fdn::Duration flushDelay = std::chrono::seconds(1);
    // All runs' logs together, this run's file included.
    std::int64_t totalBudgetBytes = 4194304;
};

// `log` and `flush` may be called from any thread; one lock guards the state and is held while
// a batch is written. Once the file is full, further lines are dropped until the next run.
class ShortcutLogFileWriter final : public ShortcutsKit::ShortcutLogging,
                                    public std::enable_shared_from_this<ShortcutLogFileWriter>
{
    struct Passkey
    {
    };

public:
    using Limits = ShortcutLogFileWriterLimits;

    // In defaultDirectory() with the default limits; the earlier runs' files in
    // "$XDG_CACHE_HOME/ShortcutLogs" go, and that folder with them once nothing else is in it.
    // Main thread.
    static std::shared_ptr<ShortcutLogFileWriter> makeDefault();
    // "<application support>/<bundle identifier>/ShortcutLogs", beside the application's Logs.
    static QString defaultDirectory();
    // Delayed writes sleep on `clock` in tasks on `executor`; time stamps and the file name come
    // from the clock's wall time.
    static std::shared_ptr<ShortcutLogFileWriter> create(const QString& directory, Limits limits,
                                                         fdn::Clock& clock = fdn::defaultClock(),
                                                         fdn::Executor& executor = fdn::mainExecutor());

    ShortcutLogFileWriter(Passkey, const QString& directory, Limits limits, fdn::Clock& clock, fdn::Executor& executor);
    // Writes what is still buffered, then closes the file.
    ~ShortcutLogFileWriter() override;
    ShortcutLogFileWriter(const ShortcutLogFileWriter&) = delete;
    ShortcutLogFileWriter& operator=(const ShortcutLogFileWriter&) = delete;

    void log(ShortcutsKit::ShortcutLogCategory category, const QString& message,
             const ShortcutsKit::ShortcutLogMetadata& metadata) override;
    // Writes what the buffer holds now.
    void flush();

    const QString& filePath() const { return m_filePath; }
    std::int64_t bufferedBytes() const;
    std::int64_t persistedBytes() const;
    std::int64_t persistedLines() const;
    std::int64_t droppedBytes() const;

    // Deletes the "shortcuts-*.log" files of `directory` (never through a link), then the folder
    // when it is left empty.
    static void removeEarlierFolder(const QString& directory);
    // Deletes the oldest ".log" files of `directory` beyond `budgetBytes`, newest kept first.
    static void pruneLogs(const QString& directory, std::int64_t budgetBytes);
    // "shortcuts-2026-03-01T09-05-07Z.log" for that UTC time.
    static QString fileName(const QDateTime& now);

private:
    struct BufferedLine
    {
        QByteArray text;
        std::int64_t byteCount = 0;
    };

    void scheduleFlushLocked();
    void flushLocked();
    void openFileLocked();

    mutable std::mutex m_lock;
    std::vector<BufferedLine> m_buffer;
    std::int64_t m_bufferedBytes = 0;
    std::int64_t m_persistedBytes = 0;
    std::int64_t m_persistedLines = 0;
    std::int64_t m_droppedBytes = 0;
    std::unique_ptr<QFile> m_file;
    bool m_fileOpened = false; // tried once, at the first batch
    const std::int64_t m_maxFileBytes;
    const std::int64_t m_maxBufferedBytes;
    const fdn::Duration m_flushDelay;
    std::optional<fdn::AnyTask> m_flushTask;
    QString m_filePath;
    fdn::Clock& m_clock;
    fdn::Executor& m_executor;
};

} // namespace vorela
