#include "Composition/app_ui_adapters.h"

#include "Settings/current_user_observing_service.h"
#include "Playback/audio_service.h"
#include "ReadAloud/browser_permission_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Screenshot/screenshot_permission.h"
#include "Settings/playback_preferences.h"
#include "Settings/playback_user_settings.h"
#include "Settings/shortcut_settings_providers.h"
#include "Settings/user_preferences_interactor.h"
#include "SpeechEngines/SystemVoice/speech_synthesis_source.h"
#include "VoiceStore/universal_voice_store.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "AuthenticationModule/current_user_interactor.h"
#include "AuthenticationModule/di_container.h"
#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/user.h"
#include "VMSCore/locale.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"

#include <QLocale>

namespace vorela {

namespace {

// Hands every value of `source` to `deliver` on the main thread until the subscription ends.
template<typename T, typename F>
fdn::Subscription deliverOnMain(fdn::AsyncStream<T> source, F deliver)
{
    auto body = [source = std::move(source),
                 deliver = std::move(deliver)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await source.next(token))
            deliver(*value);
    };
    const auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
    return fdn::Subscription([handle] { handle.cancel(); });
}

// A stream of `convert`ed values of `source`, fed by a main-thread task that ends with either side.
template<typename Out, typename In, typename F>
fdn::AsyncStream<Out> bridgedStream(fdn::AsyncStream<In> source, F convert)
{
    auto [stream, continuation] = fdn::makeStream<Out>();
    auto body = [source = std::move(source), sink = continuation,
                 convert = std::move(convert)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto value = co_await source.next(token)) {
            if (sink.yield(convert(*value)) == fdn::YieldResult::Terminated)
                co_return;
        }
        sink.finish();
    };
    const auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
    continuation.onTermination([handle](fdn::Termination) { handle.cancel(); });
    return std::move(stream);
}

QList<speech::SystemVoiceInfo> synthesizerVoices()
{
    // Made on the first selection of a voice by id and kept: its thread lives as long as the process.
    static const auto* source = new std::shared_ptr<speech::SpeechSynthesisSource>(speech::makeEspeakSynthesisSource());
    return (*source)->voices();
}

AppUI::BrowserPermissionState uiBrowserState(readaloud::BrowserPermissionState state)
{
    switch (state) {
    case readaloud::BrowserPermissionState::notInstalled:
        return AppUI::BrowserPermissionState::notInstalled;
    case readaloud::BrowserPermissionState::needsSetup:
        return AppUI::BrowserPermissionState::needsSetup;
    case readaloud::BrowserPermissionState::enabling:
        return AppUI::BrowserPermissionState::enabling;
    case readaloud::BrowserPermissionState::enabled:
        break;
    }
    return AppUI::BrowserPermissionState::enabled;
}

readaloud::BrowserPermissionService::Browser serviceBrowser(AppUI::SupportedBrowser browser)
{
    switch (browser) {
    case AppUI::SupportedBrowser::chrome:
        return readaloud::BrowserPermissionService::Browser::chrome;
    case AppUI::SupportedBrowser::edge:
        return readaloud::BrowserPermissionService::Browser::edge;
    case AppUI::SupportedBrowser::safari:
        break;
    }
    return readaloud::BrowserPermissionService::Browser::safari;
}

QString shortcutText(const ShortcutsKit::ShortcutSetting& setting)
{
    return setting.keyCombo ? setting.keyCombo->displayString() : QString();
}

} // namespace

// ---- Playback

AppUI::AudioPlaybackState uiPlaybackState(playback::AudioState state)
{
    switch (state) {
    case playback::AudioState::idle:
        return AppUI::AudioPlaybackState::idle;
    case playback::AudioState::paused:
        return AppUI::AudioPlaybackState::paused;
    case playback::AudioState::playing:
    case playback::AudioState::buffering:
        break;
    }
    return AppUI::AudioPlaybackState::playing;
}

AudioPlayingAdapter::AudioPlayingAdapter(std::shared_ptr<playback::AudioServiceProtocol> service,
                                         InstalledSystemVoices installedSystemVoices)
    : m_service(std::move(service))
    , m_installedSystemVoices(installedSystemVoices ? std::move(installedSystemVoices) : &synthesizerVoices)
{
}

fdn::Subscription AudioPlayingAdapter::onPlaybackState(AppUI::Sink<AppUI::AudioPlaybackState> sink)
{
    return deliverOnMain(m_service->statePublisher(),
                         [sink = std::move(sink)](playback::AudioState state) { sink(uiPlaybackState(state)); });
}

fdn::Subscription AudioPlayingAdapter::onSpeed(AppUI::Sink<float> sink)
{
    return deliverOnMain(m_service->speedPublisher(), std::move(sink));
}

fdn::Subscription AudioPlayingAdapter::onVoiceId(AppUI::Sink<QString> sink)
{
    return deliverOnMain(m_service->voiceIdPublisher(), std::move(sink));
}

fdn::Subscription AudioPlayingAdapter::onWordIndex(AppUI::Sink<int> sink)
{
    return deliverOnMain(m_service->wordIndexPublisher(), [sink = std::move(sink)](qint64 index) { sink(int(index)); });
}

QStringList AudioPlayingAdapter::currentWords() const
{
    return m_service->currentWords();
}

std::optional<int> AudioPlayingAdapter::currentWordIndex() const
{
    const auto index = m_service->currentWordIndex();
    if (!index)
        return std::nullopt;
    return int(*index);
}

void AudioPlayingAdapter::play(const QString& text)
{
    m_service->play(text, std::nullopt);
}

void AudioPlayingAdapter::pause()
{
    m_service->pause();
}

void AudioPlayingAdapter::resume()
{
    m_service->resume();
}

void AudioPlayingAdapter::stop()
{
    m_service->stop();
}

void AudioPlayingAdapter::skipForward()
{
    m_service->skipToNextSentence();
}

void AudioPlayingAdapter::skipBackward()
{
    m_service->skipToPreviousSentence();
}

void AudioPlayingAdapter::setVoice(const QString& id)
{
    // Only a system voice's language is looked up; other ids never list the synthesizer's voices.
    QList<speech::SystemVoiceInfo> installed;
    if (id.startsWith(speech::systemVoicePrefix()))
        installed = m_installedSystemVoices();
    m_service->setVoice(std::make_shared<speech::SimpleVoice>(speech::simpleVoiceForIdentifier(id, installed)));
}

void AudioPlayingAdapter::setSpeed(float rate)
{
    m_service->setRate(rate);
}

void PlaybackCommandingAdapter::playSelection()
{
    m_interactor->playSelection();
}

void PlaybackCommandingAdapter::playScreenshot()
{
    m_interactor->playScreenshot();
}

// ---- Voices

AppUI::AppVoice makeAppVoice(const voicekit::VoiceRepresentable& voice, bool isSystemVoice)
{
    const vms::Locale locale = voice.locale();
    AppUI::AppVoice out;
    out.id = voice.id();
    out.name = voice.name();
    out.subtitle = locale.regionCode().isEmpty() ? QString() : locale.nativeRegionDisplayName();
    out.avatarURL = voice.avatarURL();
    out.previewURL = voice.sample().remoteURL();
    out.isVerified = voice.hasVerifiedBadge();
    out.isPremium = voice.isPremium();
    out.languageCode = locale.languageCode().isEmpty() ? locale.identifier().left(2) : locale.languageCode();
    out.languageDisplayName = vms::Locale(out.languageCode).languageDisplayName(vms::Locale(QLocale().name()));
    out.isSystemVoice = isSystemVoice;
    return out;
}

std::shared_ptr<VoiceProvidingAdapter> VoiceProvidingAdapter::create(std::shared_ptr<voices::UniversalVoiceStore> store)
{
    auto adapter = std::make_shared<VoiceProvidingAdapter>(Passkey{}, std::move(store));
    std::weak_ptr<VoiceProvidingAdapter> weak = adapter;
    adapter->m_cancellable = adapter->m_store->voicesDidChangePublisher()([weak] {
        fdn::mainExecutor().post([weak] {
            if (auto self = weak.lock())
                self->reload();
        });
    });
    return adapter;
}

VoiceProvidingAdapter::VoiceProvidingAdapter(Passkey, std::shared_ptr<voices::UniversalVoiceStore> store)
    : m_store(std::move(store))
    , m_voices(AppUI::AppVoice::sampleVoices())
{
}

fdn::Subscription VoiceProvidingAdapter::onVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink)
{
    sink(m_voices);
    return m_voicesSubject.subscribe(std::move(sink));
}

fdn::Subscription VoiceProvidingAdapter::onFeaturedVoices(AppUI::Sink<QList<AppUI::AppVoice>> sink)
{
    sink(m_featuredVoices);
    return m_featuredSubject.subscribe(std::move(sink));
}

void VoiceProvidingAdapter::reload()
{
    const voices::VoiceList main = m_store->storedVoices(voices::VoiceDomain::defaultDomain);
    if (main.isEmpty())
        return;
    QList<AppUI::AppVoice> all;
    for (const auto& voice : main)
        all.append(makeAppVoice(*voice, false));
    for (const auto& voice : m_store->storedVoices(voices::VoiceDomain::free))
        all.append(makeAppVoice(*voice, true));
    m_voices = all;
    m_voicesSubject.send(all);

    QList<AppUI::AppVoice> featured;
    for (const auto& voice : m_store->storedVoices(voices::VoiceDomain::featured))
        featured.append(makeAppVoice(*voice, false));
    m_featuredVoices = featured;
    m_featuredSubject.send(featured);
}

// ---- Preferences

std::shared_ptr<UIPreferencingAdapter> UIPreferencingAdapter::create(fdn::ServiceContainer& container)
{
    auto adapter = std::make_shared<UIPreferencingAdapter>(Passkey{}, container);
    adapter->startObserving();
    return adapter;
}

UIPreferencingAdapter::UIPreferencingAdapter(Passkey, fdn::ServiceContainer& container)
    : m_container(container)
    , m_cachedPlaySetting(PlaybackUserSettings::defaultPlayShortcut())
    , m_cachedScreenshotSetting(PlaybackUserSettings::defaultScreenshotShortcut())
{
    m_playbackPrefs = container.resolve(playbackPreferencesKey);
}

UIPreferencingAdapter::~UIPreferencingAdapter()
{
    for (const auto& task : m_observeTasks)
        task.cancel();
}

void UIPreferencingAdapter::startObserving()
{
    const auto preferences = m_container.resolve(currentUserObserverKey)->preferencesInteractor();
    if (!preferences)
        return;
    const std::shared_ptr<PlaybackUserSettings> playback = preferences->playback();
    std::weak_ptr<UIPreferencingAdapter> weak = weak_from_this();
    auto follow = [weak](fdn::AsyncStream<ShortcutsKit::ShortcutSetting> values,
                         ShortcutsKit::ShortcutSetting UIPreferencingAdapter::*cache) {
        auto body = [weak, values = std::move(values), cache](std::stop_token token) mutable -> QCoro::Task<void> {
            while (auto value = co_await values.next(token)) {
                auto self = weak.lock();
                if (!self)
                    co_return;
                (*self).*cache = *value;
            }
        };
        return fdn::spawn(fdn::mainExecutor(), std::move(body));
    };
    m_observeTasks.push_back(follow(playback->playShortcut->stream(), &UIPreferencingAdapter::m_cachedPlaySetting));
    m_observeTasks.push_back(
        follow(playback->screenshotShortcut->stream(), &UIPreferencingAdapter::m_cachedScreenshotSetting));
}

QString UIPreferencingAdapter::voiceId() const
{
    return m_playbackPrefs->voiceId();
}

void UIPreferencingAdapter::setVoiceId(const QString& id)
{
    m_playbackPrefs->updateVoiceId(id);
}

float UIPreferencingAdapter::speedRate() const
{
    return m_playbackPrefs->speedRate();
}

void UIPreferencingAdapter::setSpeedRate(float rate)
{
    m_playbackPrefs->updateSpeedRate(rate);
}

QString UIPreferencingAdapter::dictationShortcutText() const
{
    return shortcutText(m_container.resolve(dictationShortcutSettingsProviderKey)->handsFreeShortcut());
}

QString UIPreferencingAdapter::playShortcutText() const
{
    return shortcutText(m_cachedPlaySetting);
}

QString UIPreferencingAdapter::screenshotShortcutText() const
{
    return shortcutText(m_cachedScreenshotSetting);
}

// ---- Permissions

bool AccessibilityPermittingAdapter::isGranted() const
{
    return m_monitor->accessGranted();
}

fdn::AsyncStream<bool> AccessibilityPermittingAdapter::grantUpdates()
{
    return m_monitor->trustUpdates();
}

void AccessibilityPermittingAdapter::refresh()
{
    m_monitor->recheck();
}

void AccessibilityPermittingAdapter::openSettings()
{
    m_monitor->openTrustSettings();
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::chromeState() const
{
    return uiBrowserState(m_service->chromeState());
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::edgeState() const
{
    return uiBrowserState(m_service->edgeState());
}

AppUI::BrowserPermissionState BrowserPermissionsAdapter::safariState() const
{
    return uiBrowserState(m_service->safariState());
}

QCoro::Task<void> BrowserPermissionsAdapter::refreshState()
{
    auto work = [service = m_service]() -> QCoro::Task<void> { co_await service->refreshState(); };
    co_await fdn::MainActor::isolated(std::move(work));
}

QCoro::Task<bool> BrowserPermissionsAdapter::enablePermission(AppUI::SupportedBrowser browser)
{
    auto work = [service = m_service, target = serviceBrowser(browser)]() -> QCoro::Task<bool> {
        const bool enabled = co_await service->enablePermission(target);
        co_return enabled;
    };
    const bool enabled = co_await fdn::MainActor::isolated(std::move(work));
    co_return enabled;
}

ScreenshotPermittingAdapter::ScreenshotPermittingAdapter(std::shared_ptr<screenshot::ScreenshotPermitting> permission)
    : m_permission(permission ? std::move(permission) : std::make_shared<screenshot::DefaultScreenshotPermission>())
{
}

bool ScreenshotPermittingAdapter::hasScreenCaptureAccess() const
{
    return m_permission->isScreenCaptureAllowed();
}

QCoro::Task<bool> ScreenshotPermittingAdapter::isCopyAreaShortcutEnabled()
{
    std::shared_ptr<screenshot::ScreenshotPermitting> permission = m_permission;
    const bool enabled = co_await permission->isSystemScreenshotShortcutEnabled();
    co_return enabled;
}

// ---- Account

std::optional<AppUI::UserAccountSnapshot> userAccountSnapshot(
    const std::shared_ptr<const AuthenticationModule::User>& user)
{
    if (!user)
        return std::nullopt;
    return AppUI::UserAccountSnapshot{user->displayName(), user->email(), user->photoURL(), !user->isAnonymous()};
}

UserAccountAdapter::UserAccountAdapter(std::shared_ptr<CurrentUserObservingService> service,
                                       UserReader authenticationModuleUser, PasswordReset passwordReset)
    : m_service(std::move(service))
    , m_authenticationModuleUser(authenticationModuleUser ? std::move(authenticationModuleUser)
                                                          : [] {
    return AuthenticationModule::DIContainer::currentUserInteractor()->currentUser();
    })
, m_passwordReset(passwordReset ? std::move(passwordReset) : [](QString email) -> QCoro::Task<void> {
    auto resetService = AuthenticationModule::DIContainer::resetPasswordService();
    co_await resetService->resetPassword(std::move(email));
})
{
}

bool UserAccountAdapter::isAuthenticated() const
{
    const auto user = m_authenticationModuleUser();
    return user && !user->isAnonymous();
}

std::optional<QString> UserAccountAdapter::displayName() const
{
    const auto user = m_service->currentUser();
    return user ? user->displayName() : std::nullopt;
}

std::optional<QString> UserAccountAdapter::email() const
{
    const auto user = m_service->currentUser();
    return user ? user->email() : std::nullopt;
}

std::optional<QUrl> UserAccountAdapter::photoURL() const
{
    const auto user = m_service->currentUser();
    return user ? user->photoURL() : std::nullopt;
}

fdn::AsyncStream<std::optional<AppUI::UserAccountSnapshot>> UserAccountAdapter::accountUpdates()
{
    return bridgedStream<std::optional<AppUI::UserAccountSnapshot>>(m_service->currentUserStream(),
                                                                    &userAccountSnapshot);
}

void UserAccountAdapter::signOut()
{
    m_service->signOut();
}

QCoro::Task<void> UserAccountAdapter::sendPasswordReset(const QString& email)
{
    auto work = [reset = m_passwordReset, address = email]() -> QCoro::Task<void> { co_await reset(address); };
    co_await fdn::MainActor::isolated(std::move(work));
}

} // namespace vorela
