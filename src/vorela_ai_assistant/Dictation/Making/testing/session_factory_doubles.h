#pragma once
// Doubles around the session factory: a signed-in user whose ID tokens are only handed to that
// user, a detector that always hears silence, an on-device session provider that records what it
// was asked for, and makers that keep every configuration the factory decided and build the
// contracts' doubles from it (the manager over the factory's real recording session). No gtest.

#include "Dictation/Making/dictation_session_factory.h"

#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"
#include "Settings/user_preferences_interactor.h"

#include "AuthenticationModule/user.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/user_defaults.h"

#include <memory>
#include <optional>
#include <vector>

namespace vorela::factory_testing {

class SignedInUserObserver final : public CurrentUserObservingService
{
public:
    // Nobody is signed in while `userId` is empty.
    std::optional<QString> userId;
    std::vector<std::optional<QString>> tokenRequests;
    std::shared_ptr<UserPreferencesInteractor> interactor = std::make_shared<UserPreferencesInteractor>();

    fdn::UserDefaults& userDefaults() const override { return *m_suite; }
    AuthenticationModule::UserPtr currentUser() const override
    {
        if (!userId)
            return nullptr;
        return std::make_shared<AuthenticationModule::User>(*userId, std::nullopt, std::nullopt, std::nullopt, false,
                                                            false, nullptr);
    }
    std::shared_ptr<UserPreferencesInteractor> preferencesInteractor() const override { return interactor; }
    fdn::AsyncStream<AuthenticationModule::UserPtr> currentUserStream() const override
    {
        auto [stream, continuation] = fdn::makeStream<AuthenticationModule::UserPtr>();
        continuation.yield(currentUser());
        return std::move(stream);
    }
    QCoro::Task<QString> fetchIdToken() override
    {
        // Made before the await: g++ 12 mishandles temporaries inside co_await.
        QCoro::Task<QString> token = fetchIdToken(userId, std::stop_token());
        co_return co_await std::move(token);
    }
    // "token:<id>" for the signed-in user only.
    QCoro::Task<QString> fetchIdToken(std::optional<QString> forUserId, std::stop_token stop) override
    {
        tokenRequests.push_back(forUserId);
        if (stop.stop_requested() || !forUserId || forUserId != userId)
            throw fdn::CancellationError();
        co_return QStringLiteral("token:") + *forUserId;
    }
    QCoro::Task<QString> forceRefreshIdToken() override { return fetchIdToken(); }
    QCoro::Task<void> awaitUserDefaultsReady(std::stop_token) override { co_return; }
    QCoro::Task<bool> waitForUserSettings(std::optional<QString> forUserId, std::stop_token stop) override
    {
        co_return !stop.stop_requested() && forUserId == userId;
    }
    QCoro::Task<bool> mutateUserPreferences(std::vector<QString>, std::optional<QString>, std::stop_token) override
    {
        co_return false;
    }
    QCoro::Task<void> awaitPreferenceMutationsFinished() override { co_return; }
    void signOut() override { userId.reset(); }

private:
    std::shared_ptr<fdn::UserDefaults> m_suite = fdn::UserDefaults::suite(
        QStringLiteral("com.vorela.ai-assistant.user.factory-tests"));
};

// Silence, always.
class SilentDetector final : public VADKit::VoiceActivityDetector
{
public:
    QCoro::Task<VADKit::VADState> state() override { co_return VADKit::VADState::silence; }
    QCoro::Task<int64_t> processedSampleCount() override { co_return 0; }
    QCoro::Task<float> lastProbability() override { co_return 0.0f; }
    QCoro::Task<VADKit::VADProcessResult> process(std::vector<float>) override { co_return VADKit::VADProcessResult{}; }
    QCoro::Task<void> reset() override { co_return; }
};

// Which on-device session was asked for, with which codes; optionally held until released.
class RecordingOfflineProvider final : public OfflineSTTSessionProviding
{
public:
    std::vector<QString> calls;
    std::vector<QStringList> codes;
    std::optional<fdn::OneShot<int>> gate;
    std::shared_ptr<STTSession> answer = std::make_shared<FakeSTTSession>();

    QCoro::Task<std::shared_ptr<STTSession>> forStrategy(OfflineSTTStrategy strategy,
                                                         QStringList languageCodes) override
    {
        calls.push_back(strategy == OfflineSTTStrategy::parakeet ? QStringLiteral("parakeet")
                                                                 : QStringLiteral("systemRecognizer"));
        co_return co_await answerAfterGate(std::move(languageCodes));
    }
    QCoro::Task<std::shared_ptr<STTSession>> makePreferredSession(QStringList languageCodes) override
    {
        calls.push_back(QStringLiteral("preferred"));
        co_return co_await answerAfterGate(std::move(languageCodes));
    }

private:
    QCoro::Task<std::shared_ptr<STTSession>> answerAfterGate(QStringList languageCodes)
    {
        codes.push_back(std::move(languageCodes));
        if (auto held = gate) {
            [[maybe_unused]] auto opened = co_await held->wait();
        }
        std::shared_ptr<STTSession> session = answer;
        co_return session;
    }
};

// Keeps what the factory decided; the sessions and services it returns are the contracts' fakes.
class RecordingSTTServiceMaker final : public STTSessionServiceMaking
{
public:
    std::vector<CloudSTTSessionConfiguration> cloudConfigurations;
    std::vector<STTServiceMakingConfiguration> serviceConfigurations;
    std::vector<std::shared_ptr<FakeSTTSession>> cloudSessions;
    // The loggers handed to the cloud sessions, in order; outlives the maker.
    std::shared_ptr<std::vector<std::shared_ptr<DictationSessionLogging>>> attachedLoggers =
        std::make_shared<std::vector<std::shared_ptr<DictationSessionLogging>>>();

    CloudSTTSession makeCloudSession(CloudSTTSessionConfiguration configuration) override
    {
        cloudConfigurations.push_back(std::move(configuration));
        auto session = std::make_shared<FakeSTTSession>();
        cloudSessions.push_back(session);
        return CloudSTTSession{
            session, [loggers = attachedLoggers](std::shared_ptr<DictationSessionLogging> logger) -> QCoro::Task<void> {
                loggers->push_back(std::move(logger));
                co_return;
            }};
    }
    std::shared_ptr<STTSessionServicing> makeService(STTServiceMakingConfiguration configuration) override
    {
        serviceConfigurations.push_back(std::move(configuration));
        return std::make_shared<FakeSTTSessionService>();
    }
};

// Keeps each configuration and answers a FakeSessionManager over its recording session. With a
// log storage the manager gets its session log as the real manager's start makes it: a
// DictationSessionLogger with the standard batching, header first.
class RecordingSessionManagerMaker final : public DictationSessionManagerMaking
{
public:
    std::vector<DictationSessionManagerConfiguration> configurations;
    std::vector<std::shared_ptr<FakeSessionManager>> managers;

    std::shared_ptr<DictationSessionManaging> makeManager(DictationSessionManagerConfiguration configuration) override
    {
        auto manager = FakeSessionManager::create(configuration.recordSession, configuration.sessionId,
                                                  configuration.sttSessionService);
        manager->persists = configuration.persistsSession;
        if (configuration.logStorage) {
            auto logger = std::make_shared<DictationSessionLogger>(
                configuration.sessionId, configuration.logStorage, DictationSessionLogger::standardFlushThreshold,
                DictationSessionLogger::standardFlushInterval, DictationSessionLogger::standardBufferLimit);
            logger->writeSessionLogHeader();
            manager->setSessionLogger(std::move(logger));
        }
        configurations.push_back(std::move(configuration));
        managers.push_back(manager);
        return manager;
    }
};

} // namespace vorela::factory_testing
