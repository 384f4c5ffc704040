#pragma once
// A logging sink that keeps every line, for tests that check what the recording module logs.

#include "AudioRecordingKit/audio_recording_values.h"

#include <mutex>
#include <vector>

namespace AudioRecordingKit::testing {

struct LoggedLine
{
    AudioRecordingLogCategory category;
    QString message;
    AudioRecordingLogMetadata metadata;
};

class RecordingLog final : public AudioRecordingLogging
{
public:
    void log(AudioRecordingLogCategory category, const QString& message,
             const AudioRecordingLogMetadata& metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({category, message, metadata});
    }

    std::vector<LoggedLine> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<QString> messages() const
    {
        std::vector<QString> out;
        for (const LoggedLine& line : lines())
            out.push_back(line.message);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedLine> m_lines;
};

} // namespace AudioRecordingKit::testing
