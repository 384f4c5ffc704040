// Doubles for the on-device road: voices picked by the user, a framework whose statuses and
// answers the test scripts, recorded telemetry and the log lines of the road's categories.
#pragma once

#include "SpeechEngines/OnDevice/local_inference_synthesis_backend.h"
#include "SpeechEngines/OnDevice/ml_voice_catalog.h"

#include "Foundation/log.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "VoiceKit/testing/test_voices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace vorela::speech::testing {

class PickedVoice final : public voicekit::testing::TestVoice
{
public:
    PickedVoice(QString id, vms::VMSVoiceGender gender = vms::VMSVoiceGender::female,
                QString provider = QStringLiteral("vms"))
        : voicekit::testing::TestVoice(
            {.id = std::move(id), .provider = std::move(provider), .gender = gender, .offline = true})
    {
    }
};

// A catalogue record whose model files live under https://models.test/<id>/.
inline QJsonObject voiceRecord(const QString& id)
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("synthesizerSources"), QJsonArray{QStringLiteral("https://models.test/%1/s.onnx").arg(id)}},
        {QStringLiteral("synthesizerEngine"), QStringLiteral("vits")},
        {QStringLiteral("vocoderSources"), QJsonArray{QStringLiteral("https://models.test/%1/v.onnx").arg(id)}},
        {QStringLiteral("vocoderEngine"), QStringLiteral("identity")},
        {QStringLiteral("audioProcessingData"), QJsonObject{{QStringLiteral("resampleRate"), 22050}}},
    };
}

inline MLVoiceCatalogMap catalogOf(const QStringList& ids)
{
    MLVoiceCatalogMap map;
    for (const QString& id : ids)
        map.insert(id, OfflineMLRawVoice::fromJson(voiceRecord(id)));
    return map;
}

// Statuses by voice id (a list is read one entry per look, the last one repeating); every call
// is recorded; syntheses wait until the test answers them.
class ScriptedFramework final : public LocalInferenceFramework
{
public:
    struct Synthesis
    {
        QString text;
        QString voiceID;
        Tessaline::SpeechCompletion completion;
        int cancelled = 0;
    };

    Tessaline::FileStatus fileStatus(const Tessaline::Voice& voice) override
    {
        std::lock_guard lock(m_lock);
        statusLooks.push_back(voice.identifier());
        auto found = statuses.find(voice.identifier());
        if (found == statuses.end() || found->second.empty())
            return Tessaline::FileStatus::toBeDownloaded();
        const Tessaline::FileStatus status = found->second.front();
        if (found->second.size() > 1)
            found->second.erase(found->second.begin());
        return status;
    }
    void downloadFiles(const Tessaline::Voice& voice) override
    {
        std::lock_guard lock(m_lock);
        downloads.push_back(voice.identifier());
    }
    Tessaline::CancelHandle generateSpeech(const QString& text, const Tessaline::Voice& voice,
                                           Tessaline::SpeechCompletion completion) override
    {
        std::lock_guard lock(m_lock);
        syntheses.push_back(std::make_shared<Synthesis>(Synthesis{text, voice.identifier(), std::move(completion), 0}));
        if (answerAtOnce)
            answerAtOnce(*syntheses.back());
        auto synthesis = syntheses.back();
        return [synthesis] { ++synthesis->cancelled; };
    }
    bool unloadModelsIfIdle() override
    {
        ++unloadCalls;
        return unloadAnswer;
    }

    void setStatus(const QString& id, std::vector<Tessaline::FileStatus> script) { statuses[id] = std::move(script); }

    std::mutex m_lock;
    std::map<QString, std::vector<Tessaline::FileStatus>> statuses;
    std::vector<QString> statusLooks;
    std::vector<QString> downloads;
    std::vector<std::shared_ptr<Synthesis>> syntheses;
    std::function<void(Synthesis&)> answerAtOnce;
    bool unloadAnswer = false;
    int unloadCalls = 0;
};

inline Tessaline::SpeechResult spoken(QByteArray audio, std::vector<Tessaline::Word> words)
{
    const Tessaline::Voice voice(
        QStringLiteral("any"), Tessaline::MLModelSource::url(QUrl(QStringLiteral("https://m/s"))),
        Tessaline::SynthesizerEngine::vits, Tessaline::MLModelSource::url(QUrl(QStringLiteral("https://m/v"))),
        Tessaline::VocoderEngine::identity, Tessaline::AudioProcessingMetadata(), std::nullopt);
    return Tessaline::SpeechResult{voice, std::move(audio), std::move(words), std::nullopt};
}

// Every log line of the program, with its category and level.
struct LogLine
{
    QString label;
    fdn::LogLevel level;
    QString message;
};

class RecordedLog
{
public:
    static RecordedLog& shared()
    {
        static RecordedLog log;
        return log;
    }
    void append(LogLine line)
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back(std::move(line));
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_lines.clear();
    }
    std::vector<LogLine> lines(const QString& label) const
    {
        std::lock_guard lock(m_lock);
        std::vector<LogLine> found;
        for (const LogLine& line : m_lines) {
            if (line.label == label)
                found.push_back(line);
        }
        return found;
    }

private:
    mutable std::mutex m_lock;
    std::vector<LogLine> m_lines;
};

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    explicit RecordingLogHandler(QString label) : fdn::LogHandler(fdn::LogLevel::trace), m_label(std::move(label)) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        RecordedLog::shared().append({m_label, level, message});
    }

private:
    QString m_label;
};

// Installs the recording handler for the whole test program.
class RecordedLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!fdn::LoggingSystem::isBootstrapped())
            fdn::LoggingSystem::bootstrap(
                [](const QString& label) { return std::make_unique<RecordingLogHandler>(label); });
    }
};

inline std::shared_ptr<AppObservability> observabilityRecordingInto(
    const std::shared_ptr<vorela::testing::RecordingTelemetry>& telemetry)
{
    return std::make_shared<DefaultAppObservability>(telemetry);
}

} // namespace vorela::speech::testing
