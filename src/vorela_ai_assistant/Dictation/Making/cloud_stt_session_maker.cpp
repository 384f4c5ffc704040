#include "Dictation/Making/cloud_stt_session_maker.h"

#include "Dictation/Recognition/CaptureContext/engine_context_reader.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_channel.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"

#include "Foundation/attempt.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <stop_token>

namespace vorela {

namespace {

using StoppableTokenProvider = std::function<QCoro::Task<QString>(std::stop_token)>;

// A provider past its bound is told to stop: the session no longer waits for its answer.
VorelaSTTSession::TokenProvider boundedTokenProvider(StoppableTokenProvider provider, fdn::Duration bound,
                                                     fdn::Clock* clock)
{
    return [provider = std::move(provider), bound, clock]() -> QCoro::Task<QString> {
        if (!provider)
            throw STTError::authenticationFailed(SessionErrorValue(QStringLiteral("No ID token provider")));
        auto stop = std::make_shared<std::stop_source>();
        const fdn::TaskHandle<void> expiry = clock->after(bound, [stop] { stop->request_stop(); });
        QString token;
        auto providerCall = [&] { return provider(stop->get_token()); };
        auto providerAttempt = co_await fdn::attempt(providerCall);
        std::exception_ptr failure = std::move(providerAttempt).into(token);
        expiry.cancel();
        if (failure)
            std::rethrow_exception(failure);
        co_return token;
    };
}

VorelaSTTSession::CaptureProvider screenCapture(const CloudSTTSessionServices& services, fdn::Clock* clock)
{
    std::shared_ptr<capture::ContextReading> reader = services.contextReader;
    if (!reader)
        reader = std::make_shared<capture::UnavailableContextReader>();
    return [reader, frontmost = services.frontmostApplication, slots = services.readSlots,
            clock](DictionaryContextSnapshot dictionary) -> QCoro::Task<EncodedScreenContext> {
        ScreenContextCapture capture(ScreenContextCapture::Dependencies{
            .reader = reader, .frontmostApplication = frontmost, .readSlots = slots, .clock = clock});
        EncodedScreenContext encoded = co_await capture.encodeCapturedContext(std::move(dictionary));
        co_return encoded;
    };
}

} // namespace

CloudSTTSession makeVorelaCloudSession(CloudSTTSessionConfiguration configuration,
                                       const CloudSTTSessionServices& services)
{
    fdn::Clock* clock = services.clock ? services.clock : &fdn::defaultClock();
    VorelaSTTSession::Settings settings;
    settings.tokenProvider = boundedTokenProvider(std::move(configuration.tokenProvider),
                                                  configuration.tokenFetchTimeout, clock);
    settings.userDictionaryContext = std::move(configuration.userDictionaryContext);
    settings.channel = makeVoiceTypingClientChannel(services.voiceTypingURL, services.clientVersion,
                                                    std::move(configuration.languageCodes), configuration.privacyMode,
                                                    configuration.useBackendVAD);
    settings.captureProvider = screenCapture(services, clock);
    settings.finalTranscriptionTimeout = configuration.finalTranscriptionTimeout;
    settings.tokenFetchTimeout = configuration.tokenFetchTimeout;
    settings.clock = clock;
    settings.logger = std::make_shared<const fdn::Logger>(configuration.loggerLabel);
    const std::shared_ptr<VorelaSTTSession> session = VorelaSTTSession::create(std::move(settings));

    CloudSTTSession made;
    made.session = session;
    // The session hands the log on to its connection.
    made.attachSessionLogger =
        [weak = std::weak_ptr(session)](std::shared_ptr<DictationSessionLogging> logger) -> QCoro::Task<void> {
        if (const std::shared_ptr<VorelaSTTSession> held = weak.lock())
            held->setSessionLogger(std::move(logger));
        co_return;
    };
    return made;
}

} // namespace vorela
