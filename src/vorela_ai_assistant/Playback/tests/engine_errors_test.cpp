#include "Playback/tests/audio_service_fixture.h"

#include "SpeechEngines/Cloud/audio_api.h"
#include "SpeechEngines/Cloud/http_service.h"
#include "SpeechEngines/Cloud/network_stream_engine.h"
#include "SpeechEngines/Cloud/stream_chunk.h"
#include "SpeechEngines/OnDevice/local_inference_errors.h"
#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "Tessaline/speech_types.h"

namespace vorela::playback::testing {
namespace {

using fdn::testing::runUntilIdle;
using speech::HTTPService;
using speech::LocalInferenceError;
using SpeechKind = Tessaline::SpeechError::Kind;

std::exception_ptr requestFailed(int status)
{
    return std::make_exception_ptr(HTTPService::RequestError::requestFailed(status, QStringLiteral("x")));
}

std::exception_ptr wrapped(std::exception_ptr inner)
{
    return std::make_exception_ptr(LocalInferenceError::underlying(std::move(inner)));
}

std::exception_ptr speechError(SpeechKind kind)
{
    return std::make_exception_ptr(Tessaline::SpeechError(kind));
}

struct EngineErrorCase
{
    const char* name;
    std::function<std::exception_ptr()> make;
    EngineFailureKind kind;
    bool cancellation;
};

std::string caseName(const ::testing::TestParamInfo<EngineErrorCase>& param)
{
    return param.param.name;
}

class EngineErrorTest : public AudioServiceTest, public ::testing::WithParamInterface<EngineErrorCase>
{
public:
    EngineErrorTest() { useEngineErrorHooks = true; }
};

TEST_P(EngineErrorTest, TheEnginesOwnErrorsAreClassified)
{
    makeService();
    const std::exception_ptr error = GetParam().make();
    EXPECT_EQ(service->classifyEngineFailure(error), GetParam().kind);
    EXPECT_EQ(service->isCancellation(error), GetParam().cancellation);
}

INSTANTIATE_TEST_SUITE_P(
    Cloud, EngineErrorTest,
    ::testing::Values(
        EngineErrorCase{"invalid_response",
                        [] { return std::make_exception_ptr(HTTPService::RequestError::invalidResponse()); },
                        EngineFailureKind::transient, false},
        EngineErrorCase{"authorization_required",
                        [] { return std::make_exception_ptr(HTTPService::RequestError::authorizationRequired()); },
                        EngineFailureKind::rejected, false},
        EngineErrorCase{"status_408", [] { return requestFailed(408); }, EngineFailureKind::transient, false},
        EngineErrorCase{"status_429", [] { return requestFailed(429); }, EngineFailureKind::transient, false},
        EngineErrorCase{"status_500", [] { return requestFailed(500); }, EngineFailureKind::transient, false},
        EngineErrorCase{"status_599", [] { return requestFailed(599); }, EngineFailureKind::transient, false},
        EngineErrorCase{"status_400", [] { return requestFailed(400); }, EngineFailureKind::rejected, false},
        EngineErrorCase{"status_401", [] { return requestFailed(401); }, EngineFailureKind::rejected, false},
        EngineErrorCase{"status_499", [] { return requestFailed(499); }, EngineFailureKind::rejected, false},
        EngineErrorCase{"status_302", [] { return requestFailed(302); }, EngineFailureKind::other, false},
        EngineErrorCase{"status_600", [] { return requestFailed(600); }, EngineFailureKind::other, false},
        EngineErrorCase{"framing_unparsable",
                        [] {
    return std::make_exception_ptr(speech::StreamFramingError(speech::StreamFramingError::Case::cannotParseResponse));
                        },
                        EngineFailureKind::transient, false},
        EngineErrorCase{"framing_too_large",
                        [] {
    return std::make_exception_ptr(speech::StreamFramingError(speech::StreamFramingError::Case::frameTooLarge));
                        },
                        EngineFailureKind::transient, false},
    EngineErrorCase{"stream_chunk_undecodable",
                    [] { return std::make_exception_ptr(speech::StreamChunkDecodingError("bad frame")); },
                    EngineFailureKind::transient, false},
    EngineErrorCase{"synthesis_undecodable",
                    [] { return std::make_exception_ptr(speech::SynthesisDecodingError("bad body")); },
                    EngineFailureKind::transient, false},
    EngineErrorCase{
        "error_inside_stream",
        [] { return std::make_exception_ptr(speech::NetworkStreamEngineError(QStringLiteral("voice unavailable"))); },
        EngineFailureKind::other, false},
    // The token exchange fails with the runtime's errors: a time-out, an unreadable answer.
    EngineErrorCase{"token_exchange_timed_out",
                    [] {
    return std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, QStringLiteral("exchange")));
                    },
                    EngineFailureKind::transient, false},
    EngineErrorCase{"token_answer_undecodable",
                    [] {
    return std::make_exception_ptr(fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound, QStringLiteral("token")));
                    },
                    EngineFailureKind::transient, false}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    OnDevice, EngineErrorTest,
    ::testing::Values(EngineErrorCase{"wrapped_language_not_supported",
                                      [] { return wrapped(speechError(SpeechKind::languageNotSupported)); },
                                      EngineFailureKind::languageUnsupported, false},
                      EngineErrorCase{"twice_wrapped_language_not_supported",
                                      [] { return wrapped(wrapped(speechError(SpeechKind::languageNotSupported))); },
                                      EngineFailureKind::languageUnsupported, false},
                      EngineErrorCase{"failure_with_events_language_not_supported",
                                      [] {
    return std::make_exception_ptr(
        speech::LocalInferenceSynthesisFailure(speechError(SpeechKind::languageNotSupported), {}));
                                      },
                                      EngineFailureKind::languageUnsupported, false},
                      EngineErrorCase{"voice_not_resolvable",
                                      [] {
    return std::make_exception_ptr(LocalInferenceError::voiceNotResolvable(QStringLiteral("ml-1")));
                                      },
                                      EngineFailureKind::transient, false},
    EngineErrorCase{"voice_files_unavailable",
                    [] {
    return std::make_exception_ptr(
        LocalInferenceError::voiceFilesUnavailable(QStringLiteral("ml-1"), QStringLiteral("downloading")));
                    },
                    EngineFailureKind::transient, false},
    EngineErrorCase{"decryption_key_missing",
                    [] { return std::make_exception_ptr(LocalInferenceError::decryptionKeyMissing()); },
                    EngineFailureKind::transient, false},
    EngineErrorCase{"wrapped_model_load_failure", [] { return wrapped(speechError(SpeechKind::synthesisFailed)); },
                    EngineFailureKind::transient, false},
    EngineErrorCase{"wrapped_cancellation", [] { return wrapped(speechError(SpeechKind::synthesisCancelledByUser)); },
                    EngineFailureKind::other, true},
    EngineErrorCase{"twice_wrapped_task_cancellation",
                    [] { return wrapped(wrapped(std::make_exception_ptr(fdn::CancellationError()))); },
                    EngineFailureKind::other, true},
    EngineErrorCase{"wrapped_cloud_rejection", [] { return wrapped(requestFailed(403)); }, EngineFailureKind::rejected,
                    false},
    EngineErrorCase{"wrapped_unknown", [] { return wrapped(std::make_exception_ptr(std::logic_error("x"))); },
                    EngineFailureKind::other, false}),
    caseName);

INSTANTIATE_TEST_SUITE_P(SystemVoice, EngineErrorTest,
                         ::testing::Values(EngineErrorCase{"synthesis_failed",
                                                           [] {
    return std::make_exception_ptr(
        speech::SystemVoiceError(speech::SystemVoiceError::Kind::synthesisFailed, "no synthesizer"));
                                                           },
                                                           EngineFailureKind::other, false},
                                           EngineErrorCase{"output_failed",
                                                           [] {
    return std::make_exception_ptr(speech::SystemVoiceError(speech::SystemVoiceError::Kind::outputFailed, "sink gone"));
                                                           },
                                                           EngineFailureKind::other, false}),
    caseName);

class EngineErrorRoutingTest : public AudioServiceTest
{
public:
    EngineErrorRoutingTest() { useEngineErrorHooks = true; }
};

TEST_F(EngineErrorRoutingTest, TheOnDeviceLanguageErrorMovesTheReadingToTheCloud)
{
    makeService();
    service->setVoice(cloudVoice, SynthesisMode::localInference);
    service->play(QStringLiteral("Bonjour"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*local, wrapped(speechError(SpeechKind::languageNotSupported)));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::localLanguageUnsupportedCloud);
    ASSERT_FALSE(request->requests.empty());
    EXPECT_EQ(request->requests.back().text, QStringLiteral("Bonjour"));
}

TEST_F(EngineErrorRoutingTest, ACloudServerErrorFallsBackToTheDeviceAndARejectionEndsTheReading)
{
    makeServiceWithVoice();
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*request, requestFailed(503));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::cloudFailureAutoFallback);
    EXPECT_TRUE((*failures).empty());

    service->stop();
    runUntilIdle(clock);
    makeServiceWithVoice();
    Collector rejected(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*request, requestFailed(403));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), std::nullopt);
    EXPECT_EQ((*rejected).size(), 1u);
}

TEST_F(EngineErrorRoutingTest, AMalformedCloudAnswerMovesTheReadingToAnotherEngine)
{
    makeServiceWithVoice();
    Collector failures(service->playbackFailedPublisher());
    service->play(QStringLiteral("Hello"));
    runUntilIdle(clock);
    service->engineDidFailWithError(*request,
                                    std::make_exception_ptr(speech::SynthesisDecodingError("truncated body")));
    runUntilIdle(clock);
    EXPECT_EQ(service->fallbackOverride(), TTSRoutingReason::cloudFailureAutoFallback);
    EXPECT_TRUE((*failures).empty());
}

} // namespace
} // namespace vorela::playback::testing
