#include "Composition/dictation_pill_periphery_registrations.h"

#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/di_container.h"
#include "Composition/edit_capture_registrations.h"
#include "DictationPillPeriphery/punctuation_nudge_service.h"
#include "EditCapture/Front/dictation_edit_capture_service.h"
#include "Telemetry/Service/observability.h"

namespace vorela {

std::shared_ptr<PunctuationNudgeService> makePunctuationNudgeService(fdn::ServiceContainer& container)
{
    std::weak_ptr<DictationEditCaptureService> editCapture = container.resolve(dictationEditCaptureServiceKey);
    PunctuationNudgeService::Dependencies deps;
    deps.liveEditStreamFactory = [editCapture]() -> fdn::AsyncStream<LiveEdit> {
        if (const auto alive = editCapture.lock())
            return alive->liveEdits();
        auto [stream, continuation] = fdn::makeStream<LiveEdit>();
        continuation.finish();
        return std::move(stream);
    };
    deps.presenter = std::make_shared<PunctuationNudgeToastPresenter>();
    deps.observability = container.resolve(appObservabilityKey);
    deps.userIdProvider = []() -> std::optional<QString> {
        const auto interactor = AuthenticationModule::DIContainer::currentUserInteractor();
        const AuthenticationModule::UserPtr user = interactor ? interactor->currentUser() : nullptr;
        if (!user)
            return std::nullopt;
        return user->uid();
    };
    return PunctuationNudgeService::create(std::move(deps));
}

} // namespace vorela
