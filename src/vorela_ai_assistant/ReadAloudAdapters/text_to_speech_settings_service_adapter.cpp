#include "ReadAloudAdapters/text_to_speech_settings_service_adapter.h"

#include "Database/Listening/listening_session_service.h"
#include "Playback/audio_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Screenshot/screenshot_service.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/playback_user_settings.h"
#include "SpeechEngines/OnDevice/local_inference_engine.h"
#include "VoiceStore/universal_voice_store.h"

#include "AppUI/voice_avatar_cache.h"
#include "Foundation/raw_value.h"
#include "Foundation/user_defaults.h"
#include "VMSCore/locale_display_names.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace vorela {

using TextToSpeechFlow::ScreenshotMethod;
using TextToSpeechFlow::TextToSpeechField;
using TextToSpeechFlow::TTSEngine;
using TextToSpeechFlow::VoiceOption;

namespace {

constexpr auto screenshotMethodDebounce = std::chrono::milliseconds(50);

const std::vector<std::pair<TextToSpeechField, const SettingPtr<ShortcutSetting> PlaybackUserSettings::*>>&
shortcutRows()
{
    static const std::vector<std::pair<TextToSpeechField, const SettingPtr<ShortcutSetting> PlaybackUserSettings::*>>
        rows{
            {TextToSpeechField::play, &PlaybackUserSettings::playShortcut},
            {TextToSpeechField::pause, &PlaybackUserSettings::pauseShortcut},
            {TextToSpeechField::screenshot, &PlaybackUserSettings::screenshotShortcut},
            {TextToSpeechField::decreaseSpeed, &PlaybackUserSettings::decreaseSpeedShortcut},
            {TextToSpeechField::increaseSpeed, &PlaybackUserSettings::increaseSpeedShortcut},
            {TextToSpeechField::backward, &PlaybackUserSettings::backwardShortcut},
            {TextToSpeechField::forward, &PlaybackUserSettings::forwardShortcut},
        };
    return rows;
}

// Every word's first letter in upper case, the rest as ICU wrote it.
QString capitalizedWords(const QString& text, const QLocale& locale)
{
    QString out;
    bool wordStart = true;
    for (const QChar c : text) {
        out += wordStart && c.isLetter() ? locale.toUpper(QString(c)) : QString(c);
        wordStart = c.isSpace();
    }
    return out;
}

std::optional<QUrl> previewURL(const voicekit::VoiceRepresentableSample& sample)
{
    using Kind = voicekit::VoiceRepresentableSample::Kind;
    if (sample.kind() == Kind::remote || sample.kind() == Kind::local)
        return sample.url();
    return std::nullopt;
}

} // namespace

TextToSpeechSettingsServiceAdapter::TextToSpeechSettingsServiceAdapter(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

TextToSpeechSettingsServiceAdapter::~TextToSpeechSettingsServiceAdapter() = default;

int TextToSpeechSettingsServiceAdapter::autoHideDelaySeconds(double stored)
{
    if (!(stored > 0))
        return 5;
    // The page offers 1 to 60 seconds; anything longer, infinity included, is its longest.
    if (stored >= 61)
        return 60;
    return static_cast<int>(stored);
}

ScreenshotMethod TextToSpeechSettingsServiceAdapter::screenshotMethod(const std::optional<QString>& stored)
{
    return stored == QStringLiteral("screencaptureProcess") ? ScreenshotMethod::screenRecording
                                                            : ScreenshotMethod::systemShortcut;
}

TTSEngine TextToSpeechSettingsServiceAdapter::engine(qint64 raw)
{
    return raw == 1 ? TTSEngine::localML : TTSEngine::vorelaCloud;
}

std::shared_ptr<PlaybackUserSettings> TextToSpeechSettingsServiceAdapter::settings() const
{
    if (!m_deps.currentUserObserver)
        return nullptr;
    const std::shared_ptr<UserPreferencesInteractor> preferences = m_deps.currentUserObserver->preferencesInteractor();
    return preferences ? preferences->playback() : nullptr;
}

template<typename T>
QCoro::Task<void> TextToSpeechSettingsServiceAdapter::store(const SettingPtr<T> PlaybackUserSettings::*setting, T value)
{
    if (const std::shared_ptr<PlaybackUserSettings> group = settings())
        co_await ((*group).*setting)->set(std::move(value));
}

ScreenshotMethod TextToSpeechSettingsServiceAdapter::storedScreenshotMethod() const
{
    fdn::UserDefaults& defaults = *m_deps.defaults;
    return screenshotMethod(defaults.string(screenshot::ScreenshotService::methodKey));
}

AppUI::VoiceAvatarCache& TextToSpeechSettingsServiceAdapter::avatarCache() const
{
    return *m_deps.avatarCache;
}

const speech::MLVoiceCatalogMap& TextToSpeechSettingsServiceAdapter::onDeviceCatalog() const
{
    return m_deps.onDeviceCatalog ? *m_deps.onDeviceCatalog : OnDeviceVoiceSubstitution::onDeviceCatalog();
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::bind(std::shared_ptr<State> state)
{
    const auto self = shared_from_this();
    m_observer.cancelAll();
    m_defaultsChanged = {};
    m_catalogChanges.cancel();
    m_screenshotDebounce.cancel();
    state->setMiniPlayerShownHere(m_deps.miniPlayerShownHere);
    loadStoredSettings(*state);
    observeStoredSettings(state);
    observeScreenshotMethod(state);
    observeVoiceCatalog(state);
    TextToSpeechVoiceLists lists = co_await loadVoiceLists(state);
    co_await replaceVoiceForOnDevice(state, std::move(lists));
}

void TextToSpeechSettingsServiceAdapter::loadStoredSettings(State& state) const
{
    const std::shared_ptr<PlaybackUserSettings> s = settings();
    if (!s)
        return;
    state.setDoubleTapOptionEnabled(s->doubleTapOptionEnabled->value());
    for (const auto& [field, setting] : shortcutRows())
        state.setShortcut(field, ((*s).*setting)->value());
    state.setTtsEngine(engine(s->ttsEngineRaw->value()));
    if (const QString voiceId = s->voiceId->value(); !voiceId.isEmpty()) {
        state.setSelectedVoiceId(voiceId);
    } else if (m_deps.audioService) {
        if (const playback::VoiceRef current = m_deps.audioService->currentVoice())
            state.setSelectedVoiceId(current->id());
    }
    state.setCurrentSpeed(s->speedRate->value());
    state.setShowMiniPlayer(s->showMiniPlayer->value());
    state.setShowSubtitles(s->showSubtitles->value());
    state.setHideMiniPlayer(s->hideMiniPlayer->value());
    state.setAutoHideDelay(autoHideDelaySeconds(s->autoHideMiniPlayerDelay->value()));
    state.setShowPlayPauseInMenuBar(s->showPlayPauseInMenuBar->value());
    state.setShowSpeedInMenuBar(s->showSpeedInMenuBar->value());
    state.setShowSpeedAsWPM(s->showSpeedAsWPM->value());
    state.setShowLatencyTooltip(s->showLatencyTooltip->value());
    state.setShowSpeedTooltip(s->showSpeedTooltip->value());
    state.setEnqueueSelectedText(s->enqueueSelectedText->value());
    state.setSaveListeningHistoryEnabled(s->saveListeningHistory->value());
    state.setScreenshotMethod(storedScreenshotMethod());
}

void TextToSpeechSettingsServiceAdapter::observeStoredSettings(const std::shared_ptr<State>& state)
{
    const std::shared_ptr<PlaybackUserSettings> s = settings();
    if (!s)
        return;
    auto flag = [this, &state](const SettingPtr<bool>& setting, void (State::*write)(bool)) {
        m_observer.observe<bool, State>(setting, state,
                                        [write](State& target, const bool& value) { (target.*write)(value); });
    };
    flag(s->doubleTapOptionEnabled, &State::setDoubleTapOptionEnabled);
    for (const auto& [field, setting] : shortcutRows()) {
        const TextToSpeechField row = field;
        m_observer.observe<ShortcutSetting, State>(((*s).*setting), state,
                                                   [row](State& target, const ShortcutSetting& value) {
            target.setShortcut(row, value);
        });
    }
    m_observer.observe<qint64, State>(s->ttsEngineRaw, state,
                                      [](State& target, const qint64& raw) { target.setTtsEngine(engine(raw)); });
    m_observer.observe<QString, State>(s->voiceId, state, [](State& target, const QString& id) {
        if (!id.isEmpty())
            target.setSelectedVoiceId(id);
    });
    m_observer.observe<float, State>(s->speedRate, state,
                                     [](State& target, const float& speed) { target.setCurrentSpeed(speed); });
    flag(s->showMiniPlayer, &State::setShowMiniPlayer);
    flag(s->showSubtitles, &State::setShowSubtitles);
    flag(s->hideMiniPlayer, &State::setHideMiniPlayer);
    m_observer.observe<double, State>(s->autoHideMiniPlayerDelay, state, [](State& target, const double& delay) {
        target.setAutoHideDelay(autoHideDelaySeconds(delay));
    });
    flag(s->showPlayPauseInMenuBar, &State::setShowPlayPauseInMenuBar);
    flag(s->showSpeedInMenuBar, &State::setShowSpeedInMenuBar);
    flag(s->showSpeedAsWPM, &State::setShowSpeedAsWPM);
    flag(s->showLatencyTooltip, &State::setShowLatencyTooltip);
    flag(s->showSpeedTooltip, &State::setShowSpeedTooltip);
    flag(s->enqueueSelectedText, &State::setEnqueueSelectedText);
    flag(s->saveListeningHistory, &State::setSaveListeningHistoryEnabled);
}

void TextToSpeechSettingsServiceAdapter::observeScreenshotMethod(const std::shared_ptr<State>& state)
{
    std::weak_ptr<TextToSpeechSettingsServiceAdapter> weakSelf = weak_from_this();
    std::weak_ptr<State> weakState = state;
    fdn::UserDefaults& defaults = *m_deps.defaults;
    m_defaultsChanged = m_deps.center->addObserver(fdn::UserDefaults::didChangeNotification, &defaults,
                                                   fdn::mainExecutor(),
                                                   [weakSelf, weakState](const fdn::Notification&) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        fdn::Clock* clock = self->m_deps.clock ? self->m_deps.clock : &fdn::defaultClock();
        self->m_screenshotDebounce.replace(fdn::mainExecutor(),
                                           [weakSelf, weakState, clock](std::stop_token token) -> QCoro::Task<void> {
                                               co_await clock->sleep(screenshotMethodDebounce, token);
                                               if (token.stop_requested())
                                                   co_return;
                                               const auto adapter = weakSelf.lock();
                                               const auto target = weakState.lock();
                                               if (adapter && target)
                                                   target->setScreenshotMethod(adapter->storedScreenshotMethod());
                                           });
    });
}

void TextToSpeechSettingsServiceAdapter::observeVoiceCatalog(const std::shared_ptr<State>& state)
{
    if (!m_deps.voiceStore)
        return;
    std::weak_ptr<TextToSpeechSettingsServiceAdapter> weakSelf = weak_from_this();
    std::weak_ptr<State> weakState = state;
    m_catalogChanges = m_deps.voiceStore->changesPublisher()([weakSelf, weakState] {
        auto self = weakSelf.lock();
        auto target = weakState.lock();
        if (!self || !target)
            return;
        fdn::spawn(fdn::mainExecutor(),
                   [self, target]() -> QCoro::Task<void> { co_await self->loadVoiceLists(target); });
    });
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::replaceVoiceForOnDevice(std::shared_ptr<State> state,
                                                                              TextToSpeechVoiceLists lists)
{
    if (state->ttsEngine() != TTSEngine::localML)
        co_return;
    const playback::VoiceRef current = m_deps.audioService ? m_deps.audioService->currentVoice() : nullptr;
    const std::optional<QString> substitute = onDeviceSubstituteId(state->selectedVoiceId(), current, lists,
                                                                   onDeviceCatalog());
    if (!substitute || *substitute == state->selectedVoiceId())
        co_return;
    state->setSelectedVoiceId(*substitute);
    co_await selectVoice(*substitute);
    TextToSpeechVoiceLists::preloadAvatar(*substitute, lists, avatarCache());
}

QCoro::Task<voicekit::VoiceRef> TextToSpeechSettingsServiceAdapter::resolveVoice(QString id)
{
    if (!m_deps.voiceStore)
        co_return voicekit::VoiceRef();
    const std::shared_ptr<voices::UniversalVoiceStore> store = m_deps.voiceStore;
    co_await store->onceAllDomainsRead();
    try {
        co_return store->voice(
            id, QList<voices::VoiceDomain>{voices::VoiceDomain::defaultDomain, voices::VoiceDomain::free});
    } catch (const fdn::CancellationError&) {
        throw;
    } catch (...) {
    }
    co_return voicekit::VoiceRef();
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setDoubleTapOptionEnabled(bool enabled)
{
    co_await store(&PlaybackUserSettings::doubleTapOptionEnabled, enabled);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::selectVoice(QString id)
{
    if (id.isEmpty())
        co_return;
    const auto self = shared_from_this();
    voicekit::VoiceRef voice = co_await resolveVoice(id);
    if (!voice && m_deps.minimalVoice)
        voice = m_deps.minimalVoice(id);
    if (voice && m_deps.audioService)
        m_deps.audioService->setVoice(voice);
    co_await store(&PlaybackUserSettings::voiceId, id);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setSpeed(float speed)
{
    if (m_deps.changeSpeed)
        m_deps.changeSpeed(speed);
    co_return;
}

void TextToSpeechSettingsServiceAdapter::voicePickerOpened()
{
    if (m_deps.listeningSessionService)
        m_deps.listeningSessionService->trackVoicePickerOpened(ListeningActionSource::settings);
    if (m_deps.voiceStore)
        m_deps.voiceStore->refreshCatalog();
}

void TextToSpeechSettingsServiceAdapter::pauseActivePlayback()
{
    if (!m_deps.audioService)
        return;
    const playback::AudioState state = m_deps.audioService->state();
    if (state != playback::AudioState::playing && state != playback::AudioState::buffering)
        return;
    m_deps.audioService->pause();
    m_deps.logger.debug(QStringLiteral("Paused playback for a voice preview"));
}

void TextToSpeechSettingsServiceAdapter::speedPickerOpened()
{
    if (m_deps.listeningSessionService)
        m_deps.listeningSessionService->trackSpeedPickerOpened(ListeningActionSource::settings);
}

void TextToSpeechSettingsServiceAdapter::trackSubtitlesModeChanged(const QString& status)
{
    if (m_deps.listeningSessionService)
        m_deps.listeningSessionService->trackSubtitlesModeChanged(status);
}

void TextToSpeechSettingsServiceAdapter::trackSettingChanged(TextToSpeechFlow::ListeningSettingName setting,
                                                             const QString& previousValue, const QString& currentValue)
{
    if (m_deps.listeningSessionService)
        m_deps.listeningSessionService->tracker().trackSettingChanged(fdn::rawValue(setting), previousValue,
                                                                      currentValue);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setEngine(TTSEngine engine)
{
    const auto self = shared_from_this();
    if (m_deps.voiceIntentReconciler) {
        const speech::TTSEngine target = engine == TTSEngine::localML ? speech::TTSEngine::localML
                                                                      : speech::TTSEngine::vorelaCloud;
        co_await m_deps.voiceIntentReconciler->reconcile(target, false);
    }
    co_await store(&PlaybackUserSettings::ttsEngineRaw, qint64(TextToSpeechFlow::engineRawValue(engine)));
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setShowMiniPlayer(bool show)
{
    co_await store(&PlaybackUserSettings::showMiniPlayer, show);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setShowSubtitles(bool show)
{
    co_await store(&PlaybackUserSettings::showSubtitles, show);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setHideMiniPlayer(bool hide)
{
    co_await store(&PlaybackUserSettings::hideMiniPlayer, hide);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setAutoHideDelay(int seconds)
{
    co_await store(&PlaybackUserSettings::autoHideMiniPlayerDelay, double(seconds));
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setShowPlayPauseInMenuBar(bool show)
{
    co_await store(&PlaybackUserSettings::showPlayPauseInMenuBar, show);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setShowSpeedInMenuBar(bool show)
{
    co_await store(&PlaybackUserSettings::showSpeedInMenuBar, show);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setShowSpeedAsWPM(bool show)
{
    co_await store(&PlaybackUserSettings::showSpeedAsWPM, show);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setEnqueueSelectedText(bool enqueue)
{
    co_await store(&PlaybackUserSettings::enqueueSelectedText, enqueue);
}

QCoro::Task<void> TextToSpeechSettingsServiceAdapter::setSaveListeningHistoryEnabled(bool enabled)
{
    co_await store(&PlaybackUserSettings::saveListeningHistory, enabled);
}

// Voice options.

QCoro::Task<TextToSpeechVoiceLists> TextToSpeechSettingsServiceAdapter::loadVoiceLists(std::shared_ptr<State> state)
{
    const auto self = shared_from_this();
    if (!m_deps.voiceStore)
        co_return TextToSpeechVoiceLists{};
    TextToSpeechVoiceLists lists = co_await TextToSpeechVoiceLists::fromStore(m_deps.voiceStore);
    auto options = [this](const voicekit::VoiceList& voices, bool system) {
        QList<VoiceOption> out;
        out.reserve(voices.size());
        for (const voicekit::VoiceRef& voice : voices)
            out.append(makeVoiceOption(*voice, system));
        return out;
    };
    state->setFeaturedVoices(options(lists.featured, false));
    state->setDefaultVoices(options(lists.defaultVoices, false));
    state->setFreeVoices(options(lists.free, true));
    const QSet<QString> freeIds = lists.freeIds();
    AppUI::VoiceAvatarCache* cache = &avatarCache();
    state->setVoiceAvatarProvider([freeIds, cache](const QString& voiceId) -> std::optional<QImage> {
        if (freeIds.contains(voiceId))
            return std::nullopt;
        const std::optional<QIcon> icon = cache->avatar(voiceId);
        if (!icon)
            return std::nullopt;
        return icon->pixmap(64, 64).toImage();
    });
    std::weak_ptr<State> weakState = state;
    state->setVoiceAvatarLoadHandler([freeIds, cache, weakState](const VoiceOption& voice) {
        if (freeIds.contains(voice.id) || !voice.avatarURL)
            return;
        cache->loadAvatar(voice.id, *voice.avatarURL, [weakState] {
            if (const auto target = weakState.lock())
                target->raiseVoiceAvatarRevision();
        });
    });
    TextToSpeechVoiceLists::preloadAvatar(state->selectedVoiceId(), lists, *cache);
    co_return lists;
}

VoiceOption TextToSpeechSettingsServiceAdapter::makeVoiceOption(const voicekit::VoiceRepresentable& voice,
                                                                bool isSystemVoice) const
{
    const QString display = m_deps.displayLocale.isEmpty() ? QLocale().name() : m_deps.displayLocale;
    const QLocale displayLocale(display);
    const vms::Locale locale = voice.locale();
    VoiceOption option;
    option.id = voice.id();
    option.name = voice.name();
    option.previewURL = previewURL(voice.sample());
    option.languageCode = locale.identifier().isEmpty() ? QString() : locale.languageCode();
    if (option.languageCode.isEmpty()) {
        const QStringList pieces = locale.identifier().split(u'-', Qt::SkipEmptyParts);
        option.languageCode = pieces.isEmpty() ? QString() : pieces.constFirst();
    }
    const std::optional<QString> language = vms::languageNameIn(display, option.languageCode);
    option.languageDisplayName = language ? capitalizedWords(*language, displayLocale) : option.languageCode.toUpper();
    option.localeIdentifier = locale.identifier();
    const QString region = locale.identifier().isEmpty() ? QString() : locale.regionCode();
    option.localeDisplayName = region.isEmpty() ? locale.identifier()
                                                : vms::regionNameIn(display, region).value_or(locale.identifier());
    if (!isSystemVoice)
        option.avatarURL = voice.avatarURL(QSizeF(64, 64));
    option.isPremium = voice.isPremium();
    option.hasVerifiedBadge = voice.hasVerifiedBadge();
    option.isSystemVoice = isSystemVoice;
    option.supportsLocalVorela = !isSystemVoice
        && speech::LocalInferenceEngine::tessalineVoice(voice, onDeviceCatalog()).has_value();
    return option;
}

} // namespace vorela
