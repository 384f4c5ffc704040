#pragma once
// Plays a voice's short sample on the listening page: at most one at a time, fetched whole into
// memory, decoded, brought to the page's speed with the pitch kept and played on the sound
// server. Nothing is written to disk and no sample is kept once a preview ended. A preview
// replaced or stopped in the meantime never starts sounding, and the end of a replaced one
// changes nothing. Main thread; blocking decode and stream work runs on a queue of its own.

#include "Platform/AudioOutput/audio_decoder.h"
#include "Platform/AudioOutput/audio_output.h"

#include "Foundation/log.h"
#include "Foundation/serial_queue.h"
#include "Foundation/task.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace TextToSpeechFlow {

class VoicePreviewPlayer final : public QObject
{
    Q_OBJECT
    // "buffering", "playing" or "idle".
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    // The voice of a buffering or playing preview; empty when idle.
    Q_PROPERTY(QString stateVoiceId READ stateVoiceId NOTIFY stateChanged)

public:
    struct State
    {
        enum class Kind { buffering, playing, idle };
        Kind kind = Kind::idle;
        QString voiceId;

        static State buffering(QString voiceId) { return {Kind::buffering, std::move(voiceId)}; }
        static State playing(QString voiceId) { return {Kind::playing, std::move(voiceId)}; }
        static State idle() { return {}; }
        bool isBuffering(const QString& voice) const { return kind == Kind::buffering && voiceId == voice; }
        bool isPlaying(const QString& voice) const { return kind == Kind::playing && voiceId == voice; }
        bool operator==(const State&) const = default;
    };

    // The whole body at `url`; throws std::exception on failure, fdn::CancellationError when
    // `stop` fired.
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl url, std::stop_token stop)>;

    static constexpr qint64 maxSampleBytes = 10 * 1024 * 1024;
    static constexpr std::chrono::seconds defaultFetchTimeout{15};

    struct Environment
    {
        // http(s) through the network with the caps above, file: only inside `localFolder`.
        Fetch fetch;
        // The folder local samples must lie in; the program's data folder when empty.
        QString localFolder;
        // Of the default fetch.
        std::chrono::milliseconds fetchTimeout = defaultFetchTimeout;
        std::shared_ptr<const Platform::AudioDecoder> decoder;
        // Made on first play, on the stream queue; the sound server when unset.
        std::function<std::shared_ptr<Platform::AudioOutput>()> output;
        // Where decoding and the stream run; a queue of the player's own when null.
        fdn::Executor* streamExecutor = nullptr;
    };

    explicit VoicePreviewPlayer(QObject* parent = nullptr);
    explicit VoicePreviewPlayer(Environment environment, QObject* parent = nullptr);
    ~VoicePreviewPlayer() override;

    // The network and local-folder fetch the player uses by default.
    static Fetch defaultFetch(QString localFolder, std::chrono::milliseconds timeout = defaultFetchTimeout);

    const State& state() const { return m_state; }
    QString stateName() const;
    QString stateVoiceId() const { return m_state.voiceId; }
    float currentRate() const { return m_currentRate; }
    const std::optional<QUrl>& currentURL() const { return m_currentURL; }

    // Ends any other preview first, then fetches and plays this one; always restarts.
    void play(const QString& voiceId, const QUrl& url, float rate);
    void stop();
    // A buffering or playing preview starts again at the new rate; idle keeps it for the next.
    void updateRate(float rate);

    Q_INVOKABLE bool isBuffering(const QString& voiceId) const { return m_state.isBuffering(voiceId); }
    Q_INVOKABLE bool isPlaying(const QString& voiceId) const { return m_state.isPlaying(voiceId); }

    static constexpr std::chrono::microseconds powerInterval{33'333};
    // The mean power of each 1/30 s of `audio` in dBFS (silence: a very low finite value).
    static std::vector<float> meanPowerPerInterval(const Platform::DecodedAudio& audio);

Q_SIGNALS:
    void stateChanged();
    // A preview that could not be fetched, decoded or played; idle follows.
    void failed(const QString& voiceId);
    // About every 1/30 s while a preview plays: the mean power of the sound now playing, in dBFS.
    void outputPower(float decibels);

private:
    struct Streams;

    void setState(State state);
    QCoro::Task<void> load(std::stop_token token, QString voiceId, QUrl url, float rate);
    void startStream(std::shared_ptr<const Platform::DecodedAudio> audio, QString voiceId);
    void streamEnded(std::uint64_t serial, Platform::AudioStreamState state);
    void streamFailed(std::uint64_t serial, const QString& voiceId, const QString& message);
    void fail(const QString& voiceId, const QString& message);
    void stopStream();
    void startPowerTicks(std::vector<float> powers);
    void stopPowerTicks();

    fdn::Logger m_logger{QStringLiteral("TextToSpeechFlow.VoicePreviewPlayer")};
    Environment m_environment;
    State m_state;
    float m_currentRate = 1.0F;
    std::optional<QUrl> m_currentURL;
    std::optional<fdn::TaskHandle<void>> m_downloadTask;
    // Counts the streams started: an end that names an older one is late.
    std::uint64_t m_serial = 0;
    std::unique_ptr<fdn::SerialQueue> m_ownQueue;
    std::shared_ptr<Streams> m_streams;
    QTimer* m_powerTimer = nullptr;
    std::vector<float> m_powers;
    std::size_t m_powerIndex = 0;
};

} // namespace TextToSpeechFlow
