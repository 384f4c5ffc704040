// The client through which the cloud engines reach the cloud speech service: a whole chunk's
// audio and marks in one answer, or a stream of audio pieces cut from length-prefixed frames
// as the bytes arrive.
#pragma once

#include "SpeechEngines/Cloud/http_service.h"
#include "SpeechEngines/Cloud/stream_chunk.h"
#include "PlayerEngine/SpeechFormats/synthesis_request.h"
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "VoiceKit/voice_representable.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

class QNetworkAccessManager;

namespace vorela::speech {

// A streamed answer whose framing cannot be read.
class StreamFramingError : public std::runtime_error
{
public:
    enum class Case {
        cannotParseResponse, // a length prefix whose fifth byte says more follow
        frameTooLarge, // a frame announced above the size limit
    };
    explicit StreamFramingError(Case errorCase);
    Case errorCase() const { return m_case; }
    // The URL loading system's code for an unreadable answer.
    static constexpr int cannotParseResponseCode = -1017;

private:
    Case m_case;
};

// Main thread.
class AudioAPI
{
public:
    // Larger frames fail instead of being buffered.
    static constexpr quint64 maxFrameLength = 64ull * 1024 * 1024;

    // `session` is not owned and must outlive the client.
    AudioAPI(QUrl baseURL, QNetworkAccessManager* session, std::shared_ptr<TokenProviding> tokenProvider);

    // Starts the audio-server token's warm-up; nothing for any other token provider.
    void prewarmToken();
    // The error every request would fail with now without being sent (a listener on this
    // machine that is not this user's); null when requests may go.
    std::exception_ptr refusal() const;

    // Throws what the HTTP service throws, or SynthesisDecodingError. `stop` cancels the request.
    QCoro::Task<SynthesisResponse> synthesize(QString text, const voicekit::VoiceRepresentable& voice,
                                              AudioFormat format, SynthesisContext context, std::stop_token stop = {});

    // Throws only while the request is built; the transfer's and the framing's errors end the
    // stream. A body that ends inside a frame ends it with fdn::HttpError (network). Cancelling
    // the stream ends the transfer.
    QCoro::Task<fdn::AsyncThrowingStream<StreamChunk>> synthesizeStream(QString text,
                                                                        const voicekit::VoiceRepresentable& voice,
                                                                        AudioFormat format);

    // The first frame of `buffer` and the bytes it takes, prefix included; nothing while it is
    // incomplete. Throws StreamFramingError or StreamChunkDecodingError.
    static std::optional<std::pair<StreamChunk, qsizetype>> extractStreamChunk(const QByteArray& buffer);

    HTTPService& http() { return m_http; }
    const std::shared_ptr<TokenProviding>& tokenProvider() const { return m_tokenProvider; }

private:
    fdn::AsyncThrowingStream<StreamChunk> startPump(fdn::AsyncThrowingStream<QByteArray> bytes);

    HTTPService m_http;
    fdn::Logger m_log;
    QString m_clientName;
    QString m_clientVersion;
    std::shared_ptr<TokenProviding> m_tokenProvider;
};

} // namespace vorela::speech
