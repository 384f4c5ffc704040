#include "Playback/engine_errors.h"

#include "Playback/audio_service.h"

#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/http_service.h"
#include "SpeechEngines/Cloud/network_stream_engine.h"
#include "SpeechEngines/Cloud/stream_chunk.h"
#include "SpeechEngines/OnDevice/local_inference_errors.h"
#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "Tessaline/speech_types.h"

namespace vorela::playback {

namespace {

using speech::HTTPService;
using speech::LocalInferenceError;
using speech::LocalInferenceSynthesisFailure;

// The error an on-device failure wraps, or null when it wraps none.
std::exception_ptr wrappedError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalInferenceError& e) {
        return e.kind() == LocalInferenceError::Kind::underlying ? e.underlyingError() : nullptr;
    } catch (const LocalInferenceSynthesisFailure& e) {
        return e.underlying;
    } catch (...) {
    }
    return nullptr;
}

bool isOnDeviceError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalInferenceError&) {
        return true;
    } catch (const LocalInferenceSynthesisFailure&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool isLanguageNotSupported(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Tessaline::SpeechError& e) {
        return e.kind() == Tessaline::SpeechError::Kind::languageNotSupported;
    } catch (...) {
    }
    return false;
}

EngineFailureKind requestErrorKind(const HTTPService::RequestError& e)
{
    switch (e.errorCase()) {
    case HTTPService::RequestError::Case::invalidResponse:
        return EngineFailureKind::transient;
    case HTTPService::RequestError::Case::authorizationRequired:
        return EngineFailureKind::rejected;
    case HTTPService::RequestError::Case::requestFailed:
        break;
    }
    const int status = e.statusCode();
    if (status == 408 || status == 429 || (status >= 500 && status <= 599))
        return EngineFailureKind::transient;
    if (status >= 400 && status <= 499)
        return EngineFailureKind::rejected;
    return EngineFailureKind::other;
}

} // namespace

std::optional<EngineFailureKind> classifySpeechEngineError(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    if (isOnDeviceError(error)) {
        // Unwrap to the innermost error: "language not supported" anywhere inside decides.
        std::exception_ptr inner = error;
        while (const std::exception_ptr next = wrappedError(inner)) {
            if (isLanguageNotSupported(next))
                return EngineFailureKind::languageUnsupported;
            inner = next;
        }
        if (inner != error) {
            if (const std::optional<EngineFailureKind> kind = classifySpeechEngineError(inner))
                return kind;
            return AudioService::builtInEngineFailureKind(inner);
        }
        // voiceNotResolvable, voiceFilesUnavailable, decryptionKeyMissing, or an underlying
        // failure that carries no error at all.
        return EngineFailureKind::transient;
    }
    try {
        std::rethrow_exception(error);
    } catch (const HTTPService::RequestError& e) {
        return requestErrorKind(e);
    } catch (const speech::StreamFramingError&) {
        // A malformed answer is the service's fault, not the text's: another engine reads on.
        return EngineFailureKind::transient;
    } catch (const speech::StreamChunkDecodingError&) {
        return EngineFailureKind::transient;
    } catch (const speech::SynthesisDecodingError&) {
        return EngineFailureKind::transient;
    } catch (const speech::NetworkStreamEngineError&) {
        return EngineFailureKind::other;
    } catch (const speech::SystemVoiceError&) {
        return EngineFailureKind::other;
    } catch (...) {
    }
    return std::nullopt;
}

bool isSpeechEngineCancellation(const std::exception_ptr& error)
{
    if (!error || !isOnDeviceError(error))
        return false;
    for (std::exception_ptr inner = wrappedError(error); inner; inner = wrappedError(inner))
        if (AudioService::isBuiltInCancellation(inner))
            return true;
    return false;
}

} // namespace vorela::playback
