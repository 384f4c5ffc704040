#include "Composition/app_ui_bootstrap.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/screenshot_registrations.h"
#include "Composition/app_ui_adapters.h"
#include "Composition/audio_input_registrations.h"
#include "Composition/dictation_orchestrator_registrations.h"
#include "Composition/voice_store_registrations.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/audio_service.h"
#include "ReadAloud/browser_permission_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Screenshot/screenshot_permission.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/app_ui_container.h"

#include "Foundation/actor.h"
#include "Foundation/user_defaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

namespace vorela {

namespace UIContainerBootstrap {

void registerAdapters(fdn::ServiceContainer& services, AppUI::UIContainer& ui)
{
    fdn::MainActor::assertIsolated();
    using AppUI::UIContainer;
    fdn::ServiceContainer* c = &services;
    ui.registerFactory(UIContainer::audioService, [c]() -> std::shared_ptr<AppUI::AudioPlaying> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<AudioPlayingAdapter>(c->resolve(playback::audioServiceKey));
    });
    ui.registerFactory(UIContainer::accessibilityMonitor, [c]() -> std::shared_ptr<AppUI::AccessibilityPermitting> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<AccessibilityPermittingAdapter>(c->resolve(accessibilityMonitorKey));
    });
    ui.registerFactory(UIContainer::browserPermissionService,
                       [c]() -> std::shared_ptr<AppUI::BrowserPermissionsProviding> {
                           fdn::MainActor::assertIsolated();
                           return std::make_shared<BrowserPermissionsAdapter>(c->resolve(browserPermissionServiceKey));
                       });
    ui.registerFactory(UIContainer::microphoneRecorder, [c]() -> std::shared_ptr<AppUI::MicrophonePermitting> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<MicrophonePermittingAdapter>(c->resolve(audioRecorderKey));
    });
    ui.registerFactory(UIContainer::dictationOrchestrator, [c]() -> std::shared_ptr<AppUI::DictationDriving> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<DictationDrivingAdapter>(c->resolve(appDictationOrchestratorKey));
    });
    ui.registerFactory(UIContainer::preferences, [c]() -> std::shared_ptr<AppUI::UIPreferencing> {
        fdn::MainActor::assertIsolated();
        return UIPreferencingAdapter::create(*c);
    });
    ui.registerFactory(UIContainer::userAccount, [c]() -> std::shared_ptr<AppUI::UserAccountProviding> {
        fdn::MainActor::assertIsolated();
        return makeUserAccountAdapter(*c);
    });
    ui.registerFactory(UIContainer::playbackCommander, [c]() -> std::shared_ptr<AppUI::PlaybackCommanding> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<PlaybackCommandingAdapter>(c->resolve(playbackInteractorKey));
    });
    ui.registerFactory(UIContainer::screenshotPermission, [c]() -> std::shared_ptr<AppUI::ScreenshotPermitting> {
        fdn::MainActor::assertIsolated();
        return std::make_shared<ScreenshotPermittingAdapter>(c->resolve(screenshot::screenshotPermissionKey));
    });
    ui.registerFactory(UIContainer::voiceProvider, [c]() -> std::shared_ptr<AppUI::VoiceProviding> {
        fdn::MainActor::assertIsolated();
        return VoiceProvidingAdapter::create(c->resolve(voiceStoreKey));
    });
    (void)services.resolve(voiceStoreKey);
}

} // namespace UIContainerBootstrap

const vms::Locale& preferredLanguageLocale()
{
    return voices::processFallbackLocale();
}

void registerSystemAppearance(fdn::ServiceContainer& services)
{
    services.replace(VRLDesignKit::appearanceKey, fdn::Recipe<VRLDesignKit::Appearance>([](fdn::ServiceContainer&) {
                         return std::shared_ptr<VRLDesignKit::Appearance>(
                             std::shared_ptr<void>(),
                             VRLDesignKit::Appearance::makeSystem(QCoreApplication::instance()));
                     }));
}

namespace {

QPointer<QQmlEngine>& theProcessPanelEngine()
{
    static QPointer<QQmlEngine> engine;
    return engine;
}

// Deleted as the application object's end begins, after the container and every panel the
// container's services made: as its child it went once the application had closed, where its
// image reader's thread never got the event that ends it and the end waited for good (no
// relaunch after onboarding's sign-up). A later application gets an engine of its own.
QQmlEngine& processPanelEngine(fdn::ServiceContainer& services)
{
    QPointer<QQmlEngine>& engine = theProcessPanelEngine();
    if (!engine) {
        engine = new QQmlEngine(QCoreApplication::instance());
        VRLDesignKit::setEngineAppearance(*engine, *services.resolve(VRLDesignKit::appearanceKey));
        qAddPostRoutine([] { delete theProcessPanelEngine().data(); });
    }
    return *engine;
}

} // namespace

AppUI::PanelForm::Services processPanelForms(fdn::ServiceContainer& services)
{
    static Platform::CompositorWatch* const watch = Platform::makeX11CompositorWatch().release();
    static Platform::WindowShaper* const shaper = Platform::makeX11WindowShaper().release();
    return {watch, shaper, services.resolve(VRLDesignKit::appearanceKey).get(), &processPanelEngine(services)};
}

} // namespace vorela
