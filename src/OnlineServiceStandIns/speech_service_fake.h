#pragma once

// Loopback stand-in of the cloud speech service: the sign exchange "v1/auth/sign" (an ID token
// in the query, a JWT-shaped token with "exp" in the answer) and the two synthesis endpoints,
// "v3/synthesis/get" (one protobuf answer) and "v3/synthesis/stream" (varint-length-prefixed
// StreamChunk frames, written in timed pieces). Synthesis wants "Bearer " + a token it issued
// that has not expired. The audio comes from an exchangeable producer: espeak-ng speech as MP3
// with its word marks, or a plain tone as WAV where only bytes matter.
//
// Failures on demand: any raw answer for the next request to an endpoint, exact stream bodies
// (broken framing), slow sign answers.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHttpServerResponder;
class QTimer;

namespace Platform::ServiceFakes {

class SpeechServiceFake final : public LoopbackService
{
public:
    struct Mark
    {
        QString value;
        // UTF-16 offsets into the text the producer was given.
        int start = 0;
        int end = 0;
        // Milliseconds from the start of the produced audio.
        int startTimeMs = 0;
        int endTimeMs = 0;
    };

    struct Audio
    {
        QByteArray data;
        QString format; // "mp3", "wav"...
        int durationMs = 0;
        QList<Mark> marks;
    };

    // Makes the audio of a text for a voice in a requested format ("mp3" by default).
    using AudioProducer = std::function<Audio(const QString& text, const QString& voice, const QString& format)>;

    // espeak-ng speech (American English) as MP3, one mark per WORD event; WAV when this
    // libsndfile cannot write MP3. Empty audio when espeak-ng cannot start.
    static AudioProducer espeakProducer();
    // A sine tone as 16-bit mono WAV at 22,050 Hz, `msPerWord` per word, one mark per word.
    static AudioProducer toneProducer(double frequency = 440.0, int msPerWord = 200);
    // 16-bit mono samples as an MP3 (empty when this libsndfile cannot write one) or a WAV file.
    static QByteArray encodeSamples(const std::vector<std::int16_t>& samples, int rate, bool mp3);
    // espeak-ng speech of `text` in `voice` (American English by default) as such a file; empty
    // when espeak-ng cannot start or has no such voice.
    static QByteArray espeakAudioFile(const QString& text, bool mp3, const QByteArray& voice = "en-us");

    struct RawAnswer
    {
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray body;
    };

    enum class Endpoint { sign, synthesis, stream };

    explicit SpeechServiceFake(const LoopbackPorts& ports = {});
    ~SpeechServiceFake() override;

    void setAudioProducer(AudioProducer producer);
    // The sign exchange takes only ID tokens this accepts (any unless set).
    void setIdTokenCheck(std::function<bool(const QString& idToken)> accepts);
    void setClock(std::function<QDateTime()> now);
    // Lifetime of issued tokens ("exp" = now + lifetime).
    void setTokenLifetime(qint64 seconds);
    // Words per streamed chunk (3 unless set).
    void setWordsPerStreamChunk(int words);
    // Streamed bodies are written `pieceSize` bytes at a time, one piece every `interval`.
    void setStreamPieces(qsizetype pieceSize, std::chrono::milliseconds interval);
    // The sign endpoint answers only after this long (0 unless set).
    void setSignDelay(std::chrono::milliseconds delay);

    // The next request to `endpoint` gets this answer, whatever it asks (checks included).
    void answerNext(Endpoint endpoint, RawAnswer answer);
    // The next streamed synthesis gets exactly these body bytes (status 200), in timed pieces.
    void streamNext(QByteArray body);

    // Tokens issued by the sign endpoint, in order, and the ID tokens it was sent.
    QStringList issuedTokens() const;
    QStringList receivedIdTokens() const;
    int requestCount(Endpoint endpoint) const;
    // The text (SSML markup removed) of each synthesis request, whole and streamed.
    QStringList synthesizedTexts() const;

    // A JWT-shaped token: header, base64url `payload` JSON text, signature.
    static QString makeToken(const QByteArray& payloadJson);
    // Wire forms, for tests that build their own bodies.
    static QByteArray varint(quint64 value);
    static QByteArray frame(const QByteArray& message);
    static QByteArray streamChunkMessage(int chunkIndex, const Audio& audio, bool isFinal,
                                         const std::optional<QString>& error = std::nullopt);
    static QByteArray synthesisResponseMessage(const Audio& audio);
    // The text inside an SSML document: tags removed, the five XML entities resolved.
    static QString textOfSsml(const QString& ssml);

private:
    void watchConnections();

    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Platform::ServiceFakes
