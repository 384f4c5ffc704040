#pragma once
// The microphone components' diagnostic lines, one private file per writer in the user's caches,
// written in batches: 3 seconds after the first line that waits, at once from 30 lines, and the
// rest when the writer goes. A writer with nothing to write sets no timer.

#include "AudioRecordingKit/audio_recording_values.h"

#include "Foundation/clock.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela {

// The shared line form (diagnostic_log_line.h) at `time`, written in UTC.
QString diagnosticLogLine(const QDateTime& time, const QString& category, const QString& message,
                          const std::map<QString, QString>& metadata);

// Writers are never shared: each opens its own file. `log` may be called from any thread.
class AudioRecordingLogFileWriter final : public AudioRecordingKit::AudioRecordingLogging,
                                          public std::enable_shared_from_this<AudioRecordingLogFileWriter>
{
    struct Passkey
    {
    };

public:
    // The creation date a pruning sorts by (by default the birth time, else the last change);
    // none when it cannot be read.
    using CreationDate = std::function<std::optional<QDateTime>(const QFileInfo&)>;

    static constexpr std::size_t keptFiles = 10;
    static constexpr std::size_t thresholdLines = 30;
    static constexpr fdn::Duration flushInterval = std::chrono::seconds(3);

    // In defaultDirectory(); the timed and last writes run on a utility queue of their own.
    static std::shared_ptr<AudioRecordingLogFileWriter> create();
    // Time stamps and the file name come from the clock's wall time; the timed flush sleeps on it.
    // The timed flush and the last write run on `background`. An empty directory means there
    // is no caches folder: lines are then taken and dropped.
    static std::shared_ptr<AudioRecordingLogFileWriter> create(const QString& directory, fdn::Clock& clock,
                                                               fdn::Executor& background);

    AudioRecordingLogFileWriter(Passkey, const QString& directory, fdn::Clock& clock, fdn::Executor& background);
    // Hands the buffered lines and the file to the background for the last write and the close.
    ~AudioRecordingLogFileWriter() override;
    AudioRecordingLogFileWriter(const AudioRecordingLogFileWriter&) = delete;
    AudioRecordingLogFileWriter& operator=(const AudioRecordingLogFileWriter&) = delete;

    void log(AudioRecordingKit::AudioRecordingLogCategory category, const QString& message,
             const AudioRecordingKit::AudioRecordingLogMetadata& metadata = {}) override;
    void flush();

    // The log file, or "/dev/null" without a caches folder.
    const QString& fileURL() const { return m_fileURL; }
    bool hasFile() const { return m_fd >= 0; }

    // "<caches>/com.vorela.ai-assistant/AudioRecordingLogs"; empty without a caches folder.
    static QString defaultDirectory();
    // "audio-2026-12-16T13-51-07Z.log" for that time.
    static QString fileName(const QDateTime& now);
    // Deletes all but the `keep` newest regular, visible "*.log" files of `directory`; links,
    // folders and other files stay. An unreadable date sorts as the oldest; equal dates keep the
    // listing's order.
    static void pruneLogs(const QString& directory, std::size_t keep, const CreationDate& created = {});

private:
    // Under m_lock.
    void scheduleFlush();
    void writeBuffer();

    fdn::Clock& m_clock;
    fdn::Executor& m_background;
    std::mutex m_lock;
    std::vector<QByteArray> m_buffer;
    int m_fd = -1;
    QString m_fileURL;
    // The timed flush of the lines waiting, while one is due.
    std::optional<fdn::TaskHandle<void>> m_flushTask;
};

} // namespace vorela
