#include "SpeechEngines/Cloud/audio_api.h"

#include "SpeechEngines/Cloud/audio_server_token_provider.h"
#include "SpeechEngines/Cloud/read_aloud_trace.h"

#include "Foundation/executor.h"
#include "Foundation/http.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/task.h"

#include <QNetworkReply>

namespace vorela::speech {

namespace {

const QString apiArea = QStringLiteral("API ");

const char* framingMessage(StreamFramingError::Case errorCase)
{
    switch (errorCase) {
    case StreamFramingError::Case::cannotParseResponse:
        return "The streamed answer has a malformed frame length";
    case StreamFramingError::Case::frameTooLarge:
        return "The streamed answer announces a frame above 64 MiB";
    }
    return "";
}

// The rest of the chunk would be lost without a word: a transport failure, worth another try.
std::exception_ptr endedInsideFrame()
{
    return std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::network,
                                                  QStringLiteral("The streamed answer ended inside a frame"),
                                                  QNetworkReply::RemoteHostClosedError));
}

// Trace lines, built outside the coroutine bodies that write them.
QString enteredLine(qsizetype characters)
{
    return readAloudTracePrefix(apiArea) + QStringLiteral("synthesize() entered - ") + QString::number(characters)
        + QStringLiteral("ch");
}

QString callingLine()
{
    return readAloudTracePrefix(apiArea) + QStringLiteral("calling http.requestRaw()");
}

QString returnedLine(qsizetype bytes)
{
    return readAloudTracePrefix(apiArea) + QStringLiteral("http.requestRaw() returned - ") + QString::number(bytes)
        + QStringLiteral(" bytes");
}

QString decodedLine(qsizetype audioBytes, qsizetype marks)
{
    return readAloudTracePrefix(apiArea) + QStringLiteral("protobuf decoded - ") + QString::number(audioBytes)
        + QStringLiteral(" audio bytes, ") + QString::number(marks) + QStringLiteral(" marks");
}

} // namespace

StreamFramingError::StreamFramingError(Case errorCase)
    : std::runtime_error(framingMessage(errorCase))
    , m_case(errorCase)
{
}

AudioAPI::AudioAPI(QUrl baseURL, QNetworkAccessManager* session, std::shared_ptr<TokenProviding> tokenProvider)
    : m_http(std::move(baseURL), session, tokenProvider)
    , m_log(QStringLiteral("AudioService.AudioAPI"))
    , m_clientName(QString::fromLatin1(clientName))
    , m_clientVersion(QString::fromLatin1(clientVersion))
    , m_tokenProvider(std::move(tokenProvider))
{
}

std::exception_ptr AudioAPI::refusal() const
{
    const QUrl& url = m_http.baseURL();
    if (fdn::mayReachLoopbackPeer(url))
        return nullptr;
    return std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::network,
                                                  QStringLiteral("Not sent: the listener is not this user's"),
                                                  QNetworkReply::ConnectionRefusedError));
}

void AudioAPI::prewarmToken()
{
    if (auto provider = std::dynamic_pointer_cast<AudioServerTokenProvider>(m_tokenProvider))
        provider->prewarm();
}

QCoro::Task<SynthesisResponse> AudioAPI::synthesize(QString text, const voicekit::VoiceRepresentable& voice,
                                                    AudioFormat format, SynthesisContext context, std::stop_token stop)
{
    const bool tracing = m_log.isEnabled(fdn::LogLevel::debug);
    if (tracing)
        m_log.debug(enteredLine(characterCount(text)));
    const QString voiceID = voice.voiceID();
    if (tracing)
        m_log.debug(callingLine());
    const QByteArray payload = SynthesisPayload::make(text, voiceID, format, context).encoded();
    const QByteArray body = co_await m_http.performRequest(HTTPService::Endpoint::synthesis, HTTPService::Method::post,
                                                           HTTPService::ContentType::json, {}, synthesisHeaders(false),
                                                           payload, std::move(stop));
    if (tracing)
        m_log.debug(returnedLine(body.size()));
    SynthesisResponse response = SynthesisResponse::fromProtobufData(body);
    if (tracing)
        m_log.debug(decodedLine(response.audioData.size(), response.speechMarks.size()));
    co_return response;
}

QCoro::Task<fdn::AsyncThrowingStream<StreamChunk>> AudioAPI::synthesizeStream(QString text,
                                                                              const voicekit::VoiceRepresentable& voice,
                                                                              AudioFormat format)
{
    const QByteArray payload = StreamingPayload::make(text, voice.voiceID(), format).encoded();
    fdn::AsyncThrowingStream<QByteArray> bytes = co_await m_http.performStreamingRequest(
        HTTPService::Endpoint::stream, HTTPService::Method::post, HTTPService::ContentType::json, {},
        synthesisHeaders(true), payload);
    co_return startPump(std::move(bytes));
}

fdn::AsyncThrowingStream<StreamChunk> AudioAPI::startPump(fdn::AsyncThrowingStream<QByteArray> bytes)
{
    auto [chunks, out] = fdn::makeThrowingStream<StreamChunk>();
    auto pump = [bytes = std::move(bytes), sink = out](std::stop_token stop) mutable -> QCoro::Task<void> {
        QByteArray buffer;
        while (true) {
            std::optional<QByteArray> piece;
            try {
                piece = co_await bytes.next(stop);
            } catch (...) {
                sink.finish(std::current_exception());
                co_return;
            }
            if (stop.stop_requested()) {
                sink.finish();
                co_return;
            }
            if (!piece) {
                if (buffer.isEmpty()) {
                    sink.finish();
                } else {
                    sink.finish(endedInsideFrame());
                }
                co_return;
            }
            buffer.append(*piece);
            bool final = false;
            try {
                while (auto frame = extractStreamChunk(buffer)) {
                    buffer.remove(0, frame->second);
                    final = frame->first.isFinal;
                    sink.yield(std::move(frame->first));
                    if (final)
                        break;
                }
            } catch (...) {
                sink.finish(std::current_exception());
                co_return;
            }
            if (final) {
                sink.finish();
                co_return;
            }
        }
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(pump));
    out.onTermination([task](fdn::Termination) { task.cancel(); });
    return std::move(chunks);
}

std::optional<std::pair<StreamChunk, qsizetype>> AudioAPI::extractStreamChunk(const QByteArray& buffer)
{
    quint64 length = 0;
    qsizetype prefix = 0;
    for (int i = 0;; ++i) {
        if (i >= buffer.size())
            return std::nullopt;
        const auto byte = static_cast<quint8>(buffer[i]);
        length |= quint64(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) {
            prefix = i + 1;
            break;
        }
        if (i == 4)
            throw StreamFramingError(StreamFramingError::Case::cannotParseResponse);
    }
    if (length > maxFrameLength)
        throw StreamFramingError(StreamFramingError::Case::frameTooLarge);
    const auto frameLength = static_cast<qsizetype>(length);
    if (buffer.size() - prefix < frameLength)
        return std::nullopt;
    StreamChunk chunk = StreamChunk::fromProtobufData(buffer.mid(prefix, frameLength));
    return std::pair<StreamChunk, qsizetype>(std::move(chunk), prefix + frameLength);
}

} // namespace vorela::speech
