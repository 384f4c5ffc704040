#pragma once
// A logging sink that keeps every line, for tests of what the capture layers log.

#include "AudioRecordingKit/audio_recording_values.h"

#include <mutex>
#include <vector>

namespace AudioRecordingKit::testing {

class RecordingLog final : public AudioRecordingLogging
{
public:
    struct Line
    {
        AudioRecordingLogCategory category;
        QString message;
        AudioRecordingLogMetadata metadata;
    };

    void log(AudioRecordingLogCategory category, const QString& message,
             const AudioRecordingLogMetadata& metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({category, message, metadata});
    }

    std::vector<Line> lines(const QString& message = {}) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Line> out;
        for (const Line& line : m_lines)
            if (message.isEmpty() || line.message == message)
                out.push_back(line);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace AudioRecordingKit::testing
