#pragma once
// What drives one launch and what it ends in, and how a launch error becomes the core loop's
// startup failure. Plain values, made and read on the main thread; the context's callbacks run
// there too.

#include "DictationSession/dictation_startup_trace.h"
#include "DictationSession/dictation_state.h"
#include "DictationSession/session_values.h"
#include "Dictation/Contracts/Orchestrator/active_dictation_session.h"
#include "TranscriptFormatting/transcript_formatter.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class DictationSessionManaging;

struct LaunchCommand
{
    SessionID sessionID;
    DictationActivationMode mode = DictationActivationMode::hold;
    DictationTrigger trigger = DictationTrigger::hotkey;
    // The session is not stored.
    bool skipPersistence = false;
};

class LaunchResult
{
public:
    enum class Kind { succeeded, failed, cancelled };

    static LaunchResult succeeded(std::shared_ptr<DictationSessionManaging> manager)
    {
        return {Kind::succeeded, std::move(manager), std::nullopt, {}};
    }
    // `failSessionId` names the stand-alone log of the failed start.
    static LaunchResult failed(StartupFailure error, QUuid failSessionId)
    {
        return {Kind::failed, nullptr, std::move(error), failSessionId};
    }
    static LaunchResult cancelled() { return {Kind::cancelled, nullptr, std::nullopt, {}}; }

    Kind kind() const { return m_kind; }
    const std::shared_ptr<DictationSessionManaging>& manager() const { return m_manager; }
    // Present for `failed` only.
    const std::optional<StartupFailure>& error() const { return m_error; }
    const QUuid& failSessionId() const { return m_failSessionId; }

private:
    LaunchResult(Kind kind, std::shared_ptr<DictationSessionManaging> manager, std::optional<StartupFailure> error,
                 QUuid failSessionId)
        : m_kind(kind)
        , m_manager(std::move(manager))
        , m_error(std::move(error))
        , m_failSessionId(failSessionId)
    {
    }

    Kind m_kind;
    std::shared_ptr<DictationSessionManaging> m_manager;
    std::optional<StartupFailure> m_error;
    QUuid m_failSessionId;
};

// The observable state as the launch executor found it.
struct LaunchStateSnapshot
{
    std::optional<QString> activeAppName;
    std::optional<QString> activeAppBundleId;
    std::optional<TranscriptFormatting::FormattingContext> formattingContextOverride;
};

struct LaunchExecutionContext
{
    std::shared_ptr<ActiveDictationSession> session;
    LaunchStateSnapshot dictationStateSnapshot;
    std::function<DictationActivationMode()> currentActivationMode;
    // Without one the launch writes no trace entry of its own.
    std::shared_ptr<DictationStartupTrace> startupTrace;
    std::function<QCoro::Task<void>()> prerollJoin;
    // When present it takes the place of the recorder's preparation and the factory.
    std::function<QCoro::Task<std::shared_ptr<DictationSessionManaging>>()> testSessionManagerProvider;
    std::function<void(const QStringList&)> testPreferredLanguageCodesObserver;
    std::optional<QString> shortcutTriggerDescription;
    std::function<void()> onShortcutTriggerConsumed;
    std::function<void()> yieldRecordingStateEvent;
    std::function<void(const QString&)> setDebugEngineLabel;
    std::function<void()> clearStartupTrace;
    std::function<void()> clearTraceCurrent;
    std::function<void(std::shared_ptr<DictationSessionManaging>)> attachSessionManager;
    // Only when the runtime still holds that very manager.
    std::function<void(const std::shared_ptr<DictationSessionManaging>&)> detachSessionManagerIfMatches;
};

// The first matching rule wins: speech recognition not authorised, the offline model missing,
// the network unavailable, no microphone, microphone permission denied; anything else is
// `startFailed` carrying the error itself.
StartupFailure startupFailureFrom(const std::exception_ptr& error);
// A speech-to-text connection failure caused by a request that found no network: no route or
// network session, the network dropping mid-request, or a host name nothing could resolve. A
// time-out is not one of them.
bool isNetworkUnavailable(const std::exception_ptr& error);

} // namespace vorela
