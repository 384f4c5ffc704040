#include "TextToSpeechFlow/voice_preview_player.h"

#include "Platform/AudioOutput/rate_changer.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/http.h"
#include "Foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace TextToSpeechFlow {

namespace {

bool isInside(const QString& folder, const QString& path)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QDir::separator());
}

QByteArray readLocalSample(const QString& folder, const QUrl& url)
{
    const QString path = url.toLocalFile();
    if (!isInside(folder, path))
        throw std::runtime_error("the sample lies outside the application's data folder");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.size() > VoicePreviewPlayer::maxSampleBytes)
        throw fdn::HttpBodyTooLargeError(VoicePreviewPlayer::maxSampleBytes);
    return file.readAll();
}

QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// The stream side: the output and the one stream of the current preview. Touched only on the
// stream queue; the stream goes before the output it belongs to.
struct VoicePreviewPlayer::Streams
{
    std::function<std::shared_ptr<Platform::AudioOutput>()> makeOutput;
    std::shared_ptr<Platform::AudioOutput> output;
    std::unique_ptr<Platform::AudioStream> stream;

    ~Streams() { stream.reset(); }
};

VoicePreviewPlayer::Fetch VoicePreviewPlayer::defaultFetch(QString localFolder, std::chrono::milliseconds timeout)
{
    auto client = std::make_shared<fdn::HttpClient>();
    return [client, localFolder = std::move(localFolder), timeout](QUrl url,
                                                                   std::stop_token stop) -> QCoro::Task<QByteArray> {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("file"))
            co_return readLocalSample(localFolder, url);
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            throw std::runtime_error("unsupported sample address: " + url.scheme().toStdString());
        fdn::HttpRequest request;
        request.url = url;
        request.timeout = timeout;
        request.maxResponseBytes = maxSampleBytes;
        fdn::HttpResponse response = co_await client->send(std::move(request), stop);
        co_return std::move(response.body);
    };
}

VoicePreviewPlayer::VoicePreviewPlayer(QObject* parent) : VoicePreviewPlayer(Environment{}, parent) {}

VoicePreviewPlayer::VoicePreviewPlayer(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_streams(std::make_shared<Streams>())
{
    if (m_environment.localFolder.isEmpty())
        m_environment.localFolder = fdn::paths::appDataDirectory();
    if (!m_environment.fetch)
        m_environment.fetch = defaultFetch(m_environment.localFolder, m_environment.fetchTimeout);
    if (!m_environment.decoder)
        m_environment.decoder = Platform::makeSndfileAudioDecoder();
    if (!m_environment.streamExecutor) {
        m_ownQueue = std::make_unique<fdn::SerialQueue>(QStringLiteral("TextToSpeechFlow.VoicePreviewPlayer"));
        m_environment.streamExecutor = &m_ownQueue->executor();
    }
    m_streams->makeOutput = m_environment.output ? m_environment.output : [] {
        return std::shared_ptr<Platform::AudioOutput>(Platform::makePulseAudioOutput());
    };
}

VoicePreviewPlayer::~VoicePreviewPlayer()
{
    if (m_downloadTask)
        m_downloadTask->cancel();
    // Whatever sounds is cut off with the player; the stream closes on its own queue, which
    // ends (when it is ours) only after that.
    m_environment.streamExecutor->post([streams = std::move(m_streams)] {
        if (streams->stream)
            streams->stream->stop();
        streams->stream.reset();
    });
    m_ownQueue.reset();
}

QString VoicePreviewPlayer::stateName() const
{
    switch (m_state.kind) {
    case State::Kind::buffering:
        return QStringLiteral("buffering");
    case State::Kind::playing:
        return QStringLiteral("playing");
    case State::Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

void VoicePreviewPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void VoicePreviewPlayer::play(const QString& voiceId, const QUrl& url, float rate)
{
    stop();
    m_currentRate = rate;
    m_currentURL = url;
    setState(State::buffering(voiceId));
    m_downloadTask = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer<VoicePreviewPlayer>(this), voiceId, url, rate](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->load(std::move(token), voiceId, url, rate);
        });
}

QCoro::Task<void> VoicePreviewPlayer::load(std::stop_token token, QString voiceId, QUrl url, float rate)
{
    // The player outlives this task: its destructor cancels it, and every step after a
    // suspension checks the token before touching the player.
    // A copy: the fetch's own state must outlive a player released meanwhile.
    const Fetch fetch = m_environment.fetch;
    QByteArray body;
    try {
        body = co_await fetch(url, token);
    } catch (const fdn::CancellationError&) {
        co_return;
    } catch (const std::exception& error) {
        if (!token.stop_requested())
            fail(voiceId, describe(error));
        co_return;
    }
    if (token.stop_requested())
        co_return;

    // Decoding and the speed change run off the main thread; the token tells afterwards
    // whether the preview is still wanted.
    fdn::Executor& main = fdn::mainExecutor();
    const std::shared_ptr<const Platform::AudioDecoder> decoder = m_environment.decoder;
    std::shared_ptr<Platform::DecodedAudio> audio;
    QString decodeError;
    co_await fdn::resumeOn(*m_environment.streamExecutor);
    try {
        Platform::DecodedAudio decoded = decoder->decode(body);
        if (decoded.frames <= 0 || decoded.channels <= 0 || decoded.sampleRate <= 0)
            throw Platform::AudioDecodeError("the sample holds no sound");
        decoded.samples = Platform::changeSpeed(decoded.samples, decoded.channels, decoded.sampleRate, rate);
        decoded.frames = decoded.samples.size() / decoded.channels;
        audio = std::make_shared<Platform::DecodedAudio>(std::move(decoded));
    } catch (const std::exception& error) {
        decodeError = describe(error);
    }
    body.clear();
    co_await fdn::resumeOn(main);
    if (token.stop_requested())
        co_return;
    if (!audio) {
        fail(voiceId, decodeError);
        co_return;
    }
    // No suspension from the check above to the start: a replaced preview never sounds.
    startStream(std::move(audio), voiceId);
}

std::vector<float> VoicePreviewPlayer::meanPowerPerInterval(const Platform::DecodedAudio& audio)
{
    std::vector<float> powers;
    if (audio.channels <= 0 || audio.sampleRate <= 0)
        return powers;
    const qint64 window = std::max<qint64>(1, audio.sampleRate / 30);
    const qint64 frames = audio.samples.size() / audio.channels;
    for (qint64 start = 0; start < frames; start += window) {
        const qint64 end = std::min(frames, start + window);
        double sum = 0;
        for (qint64 i = start * audio.channels; i < end * audio.channels; ++i)
            sum += double(audio.samples[i]) * audio.samples[i];
        const double mean = sum / double((end - start) * audio.channels);
        powers.push_back(float(10.0 * std::log10(std::max(mean, 1e-12))));
    }
    return powers;
}

void VoicePreviewPlayer::startPowerTicks(std::vector<float> powers)
{
    if (!m_powerTimer) {
        m_powerTimer = new QTimer(this);
        m_powerTimer->setTimerType(Qt::PreciseTimer);
        m_powerTimer->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(powerInterval));
        connect(m_powerTimer, &QTimer::timeout, this, [this] {
            if (m_powerIndex >= m_powers.size())
                return;
            Q_EMIT outputPower(m_powers[m_powerIndex++]);
        });
    }
    m_powers = std::move(powers);
    m_powerIndex = 0;
    m_powerTimer->start();
}

void VoicePreviewPlayer::stopPowerTicks()
{
    if (m_powerTimer)
        m_powerTimer->stop();
    m_powers.clear();
    m_powerIndex = 0;
}

void VoicePreviewPlayer::startStream(std::shared_ptr<const Platform::DecodedAudio> audio, QString voiceId)
{
    const std::uint64_t serial = ++m_serial;
    setState(State::playing(voiceId));
    if (isSignalConnected(QMetaMethod::fromSignal(&VoicePreviewPlayer::outputPower)))
        startPowerTicks(meanPowerPerInterval(*audio));
    const QPointer<VoicePreviewPlayer> self(this);
    std::shared_ptr<fdn::Executor> main = fdn::mainExecutor().shared_from_this();
    m_environment.streamExecutor->post([streams = m_streams, audio = std::move(audio), serial, self, main, voiceId] {
        streams->stream.reset();
        try {
            if (!streams->output)
                streams->output = streams->makeOutput();
            Platform::AudioStreamCallbacks callbacks;
            callbacks.executor = main;
            callbacks.onEnded = [self, serial](Platform::AudioStreamState state) {
                if (self)
                    self->streamEnded(serial, state);
            };
            streams->stream = streams->output->openStream(Platform::AudioFormat{audio->channels, audio->sampleRate},
                                                          std::move(callbacks));
            streams->stream->write(audio->samples);
            streams->stream->drain();
        } catch (const std::exception& error) {
            streams->stream.reset();
            main->post([self, serial, voiceId, message = describe(error)] {
                if (self)
                    self->streamFailed(serial, voiceId, message);
            });
        }
    });
}

void VoicePreviewPlayer::streamEnded(std::uint64_t serial, Platform::AudioStreamState state)
{
    if (serial != m_serial || m_state.kind != State::Kind::playing)
        return;
    const bool dropped = state == Platform::AudioStreamState::Failed;
    if (dropped)
        m_logger.error(QStringLiteral("Preview decode error: ")
                       + QStringLiteral("the sound server dropped the stream"));
    stopStream();
    if (dropped)
        Q_EMIT failed(m_state.voiceId);
    setState(State::idle());
}

void VoicePreviewPlayer::streamFailed(std::uint64_t serial, const QString& voiceId, const QString& message)
{
    if (serial != m_serial || m_state.kind != State::Kind::playing)
        return;
    fail(voiceId, message);
}

void VoicePreviewPlayer::fail(const QString& voiceId, const QString& message)
{
    m_logger.error(QStringLiteral("Preview playback failed for ") + voiceId + QStringLiteral(": ") + message);
    stopStream();
    Q_EMIT failed(voiceId);
    setState(State::idle());
}

void VoicePreviewPlayer::stopStream()
{
    stopPowerTicks();
    // Any end still on its way names an older stream from here on.
    ++m_serial;
    m_environment.streamExecutor->post([streams = m_streams] {
        if (streams->stream)
            streams->stream->stop();
        streams->stream.reset();
    });
}

void VoicePreviewPlayer::stop()
{
    if (m_downloadTask) {
        m_downloadTask->cancel();
        m_downloadTask.reset();
    }
    if (m_state.kind == State::Kind::playing)
        stopStream();
    setState(State::idle());
}

void VoicePreviewPlayer::updateRate(float rate)
{
    if (rate == m_currentRate)
        return;
    m_currentRate = rate;
    if (m_state.kind != State::Kind::idle && m_currentURL) {
        // Copies: play() begins by going idle.
        const QString voiceId = m_state.voiceId;
        const QUrl url = *m_currentURL;
        play(voiceId, url, rate);
    }
}

} // namespace TextToSpeechFlow
