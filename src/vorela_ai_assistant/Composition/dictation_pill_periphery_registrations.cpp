#include "Composition/dictation_pill_periphery_registrations.h"

#include "Analytics/analytics_service.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "Composition/authentication_module_entry.h"
#include "Banners/banner_service.h"
#include "Composition/app_ui_bootstrap.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "Dictation/PillPeriphery/app_dictation_pill_periphery.h"
#include "Dictation/PillPeriphery/punctuation_nudge_service.h"
#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults_key.h"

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
    deps.presenter = std::make_shared<PunctuationNudgeToastPresenter>(processPanelForms(container));
    deps.observability = container.resolve(appObservabilityKey);
    deps.defaults = container.resolve(fdn::standardDefaultsKey);
    deps.userIdProvider = [authentication = authenticationModule(container)]() -> std::optional<QString> {
        const auto interactor = authentication->currentUserInteractor();
        const AuthenticationModule::UserPtr user = interactor ? interactor->currentUser() : nullptr;
        if (!user)
            return std::nullopt;
        return user->uid();
    };
    return PunctuationNudgeService::create(std::move(deps));
}

std::unique_ptr<DictationPillPeriphery> makeDictationPillPeriphery(fdn::ServiceContainer& container,
                                                                   std::weak_ptr<DictationPillService> service)
{
    AppDictationPillPeriphery::Dependencies deps;
    deps.service = std::move(service);
    deps.recorder = container.resolve(audioRecorderKey);
    deps.clamshellMonitor = container.resolve(clamshellDisplayMonitorKey);
    deps.analyticsService = container.resolve(analyticsServiceKey);
    deps.observability = container.resolve(appObservabilityKey);
    deps.notificationCenter = container.resolve(fdn::notificationCenterKey).get();
    fdn::ServiceContainer* services = &container;
    deps.bannerService = [services] { return services->resolve(bannerServiceKey); };
    const auto preferences = container.resolve(currentUserObserverKey)->preferencesInteractor();
    deps.dictationSettings = [preferences]() -> std::shared_ptr<DictationUserSettings> {
        return preferences ? preferences->dictation() : nullptr;
    };
    return std::make_unique<AppDictationPillPeriphery>(std::move(deps));
}

} // namespace vorela
