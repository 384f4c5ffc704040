#include "TextToSpeechFlow/text_to_speech_settings_section_model.h"

#include "TextToSpeechFlow/voice_picker_sections.h"

#include "Foundation/executor.h"

namespace TextToSpeechFlow {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

int clampedDelay(int seconds)
{
    const int atLeastOne = seconds < 2 ? 1 : seconds;
    return atLeastOne > 60 ? 60 : atLeastOne;
}

} // namespace

TextToSpeechSettingsSectionModel::TextToSpeechSettingsSectionModel(
    std::shared_ptr<TextToSpeechMainPageViewModel> viewModel, QObject* parent)
    : QObject(parent)
    , m_viewModel(std::move(viewModel))
    , m_state(m_viewModel->settingsState())
{
    for (const auto signal :
         {&TextToSpeechSettingsState::availableSpeedsChanged, &TextToSpeechSettingsState::currentSpeedChanged,
          &TextToSpeechSettingsState::showSpeedAsWPMChanged})
        connect(&m_state, signal, this, &TextToSpeechSettingsSectionModel::speedsChanged);
    connect(&m_viewModel->voicePreviewPlayer(), &VoicePreviewPlayer::stateChanged, this,
            &TextToSpeechSettingsSectionModel::previewButtonChanged);
    connect(m_viewModel.get(), &TextToSpeechMainPageViewModel::selectedVoiceChanged, this,
            &TextToSpeechSettingsSectionModel::previewButtonChanged);
}

TextToSpeechSettingsSectionModel::~TextToSpeechSettingsSectionModel() = default;

template<typename Call>
void TextToSpeechSettingsSectionModel::persist(Call call)
{
    fdn::spawn(fdn::mainExecutor(), [service = m_viewModel->settingsServiceShared(), call]() -> QCoro::Task<void> {
        co_await call(*service);
    });
}

void TextToSpeechSettingsSectionModel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    for (const QMetaObject::Connection& handler : std::as_const(m_handlers))
        disconnect(handler);
    m_handlers.clear();
    if (m_active) {
        connectHandlers();
        m_viewModel->loadHistoryCount();
    } else {
        m_viewModel->cancelHistoryCountLoad();
    }
    Q_EMIT activeChanged();
}

void TextToSpeechSettingsSectionModel::connectHandlers()
{
    m_enqueueSelectedText = m_state.enqueueSelectedText();
    m_showMiniPlayer = m_state.showMiniPlayer();
    m_hideMiniPlayer = m_state.hideMiniPlayer();
    m_autoHideDelay = m_state.autoHideDelay();

    m_handlers << connect(&m_state, &TextToSpeechSettingsState::enqueueSelectedTextChanged, this, [this] {
        m_enqueueSelectedText = m_state.enqueueSelectedText();
        persist([value = m_enqueueSelectedText](TextToSpeechSettingsServiceType& service) {
            return service.setEnqueueSelectedText(value);
        });
    });
    m_handlers << connect(&m_state, &TextToSpeechSettingsState::showMiniPlayerChanged, this, [this] {
        const bool previous = std::exchange(m_showMiniPlayer, m_state.showMiniPlayer());
        m_viewModel->settingsService().trackSettingChanged(ListeningSettingName::showMiniplayer, boolText(previous),
                                                           boolText(m_showMiniPlayer));
        persist([value = m_showMiniPlayer](TextToSpeechSettingsServiceType& service) {
            return service.setShowMiniPlayer(value);
        });
    });
    m_handlers << connect(&m_state, &TextToSpeechSettingsState::hideMiniPlayerChanged, this, [this] {
        const bool previous = std::exchange(m_hideMiniPlayer, m_state.hideMiniPlayer());
        m_viewModel->settingsService().trackSettingChanged(ListeningSettingName::hideMiniplayer, boolText(previous),
                                                           boolText(m_hideMiniPlayer));
        persist([value = m_hideMiniPlayer](TextToSpeechSettingsServiceType& service) {
            return service.setHideMiniPlayer(value);
        });
    });
    m_handlers << connect(&m_state, &TextToSpeechSettingsState::autoHideDelayChanged, this, [this] {
        const int previous = std::exchange(m_autoHideDelay, m_state.autoHideDelay());
        autoHideDelayChanged(previous, m_autoHideDelay);
    });
    m_handlers << connect(&m_state, &TextToSpeechSettingsState::currentSpeedChanged, this,
                          [this] { speedChanged(m_state.currentSpeed()); });
}

void TextToSpeechSettingsSectionModel::autoHideDelayChanged(int previous, int current)
{
    const int clamped = clampedDelay(current);
    m_viewModel->settingsService().trackSettingChanged(ListeningSettingName::hideAfter, QString::number(previous),
                                                       QString::number(clamped));
    persist([clamped](TextToSpeechSettingsServiceType& service) { return service.setAutoHideDelay(clamped); });
    // Runs this handler again, with the out-of-range value as the old one: it reports and
    // persists a second time.
    if (clamped != current && m_state.autoHideDelay() != clamped)
        m_state.setAutoHideDelay(clamped);
}

void TextToSpeechSettingsSectionModel::speedChanged(float speed)
{
    std::weak_ptr<TextToSpeechMainPageViewModel> weak = m_viewModel;
    fdn::spawn(fdn::mainExecutor(),
               [service = m_viewModel->settingsServiceShared(), weak, speed]() -> QCoro::Task<void> {
                   co_await service->setSpeed(speed);
                   if (const auto viewModel = weak.lock())
                       viewModel->voicePreviewPlayer().updateRate(speed);
               });
}

QList<float> TextToSpeechSettingsSectionModel::displaySpeeds() const
{
    return TextToSpeechFlow::displaySpeeds(m_state.availableSpeeds(), m_state.currentSpeed());
}

QVariantList TextToSpeechSettingsSectionModel::displaySpeedList() const
{
    QVariantList list;
    for (const float speed : displaySpeeds())
        list << QVariant::fromValue(double(speed));
    return list;
}

QStringList TextToSpeechSettingsSectionModel::speedTitles() const
{
    QStringList titles;
    for (const float speed : displaySpeeds())
        titles << speedTitle(speed, m_state.showSpeedAsWPM());
    return titles;
}

QString TextToSpeechSettingsSectionModel::previewButtonState() const
{
    const std::optional<VoiceOption> voice = m_viewModel->selectedVoice();
    if (!voice || !voice->previewURL)
        return {};
    const VoicePreviewPlayer::State& state = m_viewModel->voicePreviewPlayer().state();
    if (state.isBuffering(voice->id))
        return QStringLiteral("buffering");
    if (state.isPlaying(voice->id))
        return QStringLiteral("playing");
    return QStringLiteral("idle");
}

void TextToSpeechSettingsSectionModel::chooseEngine(int rawEngine)
{
    const std::optional<TTSEngine> engine = engineFromRawValue(rawEngine);
    if (!engine || *engine == m_state.ttsEngine())
        return;
    m_viewModel->settingsService().trackSettingChanged(ListeningSettingName::textToSpeechEngine,
                                                       analyticsValue(m_state.ttsEngine()), analyticsValue(*engine));
    m_state.setTtsEngine(*engine);
    persist([engine = *engine](TextToSpeechSettingsServiceType& service) { return service.setEngine(engine); });
}

void TextToSpeechSettingsSectionModel::chooseShowSubtitles(bool show)
{
    if (show == m_state.showSubtitles())
        return;
    m_viewModel->settingsService().trackSubtitlesModeChanged(show ? QStringLiteral("on") : QStringLiteral("off"));
    m_state.setShowSubtitles(show);
    persist([show](TextToSpeechSettingsServiceType& service) { return service.setShowSubtitles(show); });
}

void TextToSpeechSettingsSectionModel::chooseSaveHistory(bool save)
{
    if (save == m_state.saveListeningHistoryEnabled())
        return;
    m_viewModel->settingsService().trackSettingChanged(ListeningSettingName::saveListeningHistory,
                                                       boolText(m_state.saveListeningHistoryEnabled()), boolText(save));
    m_state.setSaveListeningHistoryEnabled(save);
    persist([save](TextToSpeechSettingsServiceType& service) { return service.setSaveListeningHistoryEnabled(save); });
}

void TextToSpeechSettingsSectionModel::selectVoice(const QString& id)
{
    m_viewModel->voicePreviewPlayer().stop();
    m_state.setSelectedVoiceId(id);
    persist([id](TextToSpeechSettingsServiceType& service) { return service.selectVoice(id); });
}

void TextToSpeechSettingsSectionModel::openRequestHandled(int requestID)
{
    if (m_state.voicePickerHandledOpenRequestID() != requestID)
        m_state.setVoicePickerHandledOpenRequestID(requestID);
}

void TextToSpeechSettingsSectionModel::previewVoice(const QString& id)
{
    for (const VoiceOption& voice :
         uniqueVoicesByID({m_state.featuredVoices(), m_state.defaultVoices(), m_state.freeVoices()})) {
        if (voice.id == id) {
            if (voice.previewURL)
                m_viewModel->togglePreview(voice.id, *voice.previewURL);
            return;
        }
    }
}

void TextToSpeechSettingsSectionModel::voicePickerOpened()
{
    m_viewModel->settingsService().voicePickerOpened();
}

void TextToSpeechSettingsSectionModel::speedPickerOpened()
{
    m_viewModel->settingsService().speedPickerOpened();
}

} // namespace TextToSpeechFlow
