#pragma once
// Helpers of the on-device speech-to-text tests: WAV files written from samples, speech made with
// flite, and the error a task ends with.

#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"

#include "Foundation/testing/run.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace vorela::on_device_testing {

inline QByteArray pcmBytes(const std::vector<std::int16_t>& samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), '\0');
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), samples.size() * 2);
    return bytes;
}

inline WavAudio pcmAudio(const std::vector<std::int16_t>& samples, std::int64_t rate = 16000, std::int64_t channels = 1)
{
    WavAudio audio;
    audio.sampleRate = rate;
    audio.channels = channels;
    audio.data = pcmBytes(samples);
    return audio;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// flite's 16 kHz voice speaking `text` into `path`; false when flite is missing or fails.
inline bool speakInto(const QString& text, const QString& path)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
        return false;
    const QStringList arguments{
        QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text, QStringLiteral("-o"), path};
    return QProcess::execute(QStringLiteral("flite"), arguments) == 0;
}

// The STTError `task` ends with; none when it ends without one.
template<typename R>
std::optional<STTError> errorOf(QCoro::Task<R> task)
{
    try {
        fdn::testing::runTask(std::move(task));
    } catch (const STTError& error) {
        return error;
    }
    return std::nullopt;
}

// Lower-case words without punctuation.
inline QStringList wordsOf(const QString& text)
{
    QString cleaned;
    for (QChar c : text.toLower())
        cleaned.append(c.isLetterOrNumber() || c == QLatin1Char('\'') ? c : QLatin1Char(' '));
    return cleaned.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// How many of `expected`'s words `heard` has, each counted once.
inline int matchedWords(const QString& expected, const QString& heard)
{
    QStringList remaining = wordsOf(heard);
    int matched = 0;
    for (const QString& word : wordsOf(expected)) {
        if (remaining.removeOne(word))
            ++matched;
    }
    return matched;
}

} // namespace vorela::on_device_testing
