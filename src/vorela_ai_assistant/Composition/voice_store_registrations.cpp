#include "Composition/voice_store_registrations.h"

#include "Telemetry/Service/observability.h"
#include "SpeechEngines/Cloud/user_id_token_provider.h"
#include "Settings/current_user_observing_service.h"
#include "VoiceStore/universal_voice_store.h"

#include "Foundation/bundle.h"
#include "Foundation/http.h"
#include "VMS/store.h"

#include <QDateTime>

namespace vorela {

namespace {

// The catalogue service's address is a deployment setting; a build without it talks to a
// local stand-in.
QUrl catalogueBaseURL()
{
    return QUrl(fdn::Bundle::optionalConfigValue(QStringLiteral("VMS_BASE_URL"))
                    .value_or(QStringLiteral("http://127.0.0.1:8087/")));
}

} // namespace

std::shared_ptr<voices::UniversalVoiceStore> makeVoiceStore(fdn::ServiceContainer& container)
{
    auto* services = &container;
    voices::UniversalVoiceStoreSetup setup;
    setup.makeTokenProvider = [services] {
        return std::make_shared<speech::UserIDTokenProvider>(
            [services] { return services->resolve(currentUserObserverKey); });
    };
    // Made here, on the main thread, where the catalogue store sends its requests; the store keeps
    // it as a plain pointer, so the catalogue store's owner holds it too.
    auto session = std::make_shared<fdn::HttpClient>();
    setup.makeCatalogueStore = [session](std::shared_ptr<VMSNetworking::TokenProviding> tokens) {
        vms::VMSStore::Setup vmsSetup;
        vmsSetup.baseURL = catalogueBaseURL();
        vmsSetup.session = session.get();
        vmsSetup.tokenProvider = std::move(tokens);
        vmsSetup.priorityScope = vms::VMSScope::defaultScope();
        vmsSetup.scopes = {vms::VMSScope::recommended()};
        vmsSetup.now = [] { return QDateTime::currentDateTimeUtc(); };
        auto store = vms::VMSStore::create(std::move(vmsSetup));
        std::shared_ptr<vms::VMSStore> owning(store.get(), [store, session](vms::VMSStore*) mutable {
            store.reset();
            session.reset();
        });
        return std::make_shared<voices::VMSCatalogueStore>(std::move(owning));
    };
    setup.systemVoices = voices::makeEspeakSystemVoices();
    setup.resolveObservability = [services] { return services->resolve(voiceCatalogObservabilityKey); };
    return voices::UniversalVoiceStore::create(std::move(setup));
}

std::shared_ptr<voices::VoiceCatalogObservability> makeVoiceCatalogObservability(fdn::ServiceContainer& container)
{
    return std::make_shared<voices::AppVoiceCatalogObservabilityService>(container.resolve(appObservabilityKey));
}

} // namespace vorela
