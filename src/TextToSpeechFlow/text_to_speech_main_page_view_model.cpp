#include "TextToSpeechFlow/text_to_speech_main_page_view_model.h"

#include "TextToSpeechFlow/text_to_speech_flow_strings.h"

#include "AppUI/shortcut_save.h"
#include "Platform/Browser/system_web_browser.h"

#include "Foundation/bundle.h"
#include "Foundation/container.h"
#include "Foundation/errors.h"
#include "Foundation/executor.h"

#include <QRegularExpression>

#include <variant>

namespace TextToSpeechFlow {

namespace {

using ShortcutsKit::KeyComboPtr;
using ShortcutsKit::ShortcutSetting;

using SaveOutcome = AppUI::ShortcutSaveOutcome<TextToSpeechField>;

QString urlText(const std::optional<QUrl>& url)
{
    return url ? url->toString() : QString();
}

} // namespace

QVariantMap voiceMap(const VoiceOption& voice)
{
    return {{QStringLiteral("id"), voice.id},
            {QStringLiteral("name"), voice.name},
            {QStringLiteral("detailText"), voice.detailText()},
            {QStringLiteral("previewURL"), urlText(voice.previewURL)},
            {QStringLiteral("avatarURL"), urlText(voice.avatarURL)},
            {QStringLiteral("hasVerifiedBadge"), voice.hasVerifiedBadge},
            {QStringLiteral("isSystemVoice"), voice.isSystemVoice},
            {QStringLiteral("isPremium"), voice.isPremium}};
}

QDateTime TextToSpeechMainPageViewModel::libraryBadgeEndDate()
{
    return QDateTime::fromSecsSinceEpoch(libraryBadgeEndSeconds, Qt::UTC);
}

std::optional<QUrl> TextToSpeechMainPageViewModel::libraryPageURL(const QString& host)
{
    static const QRegularExpression bareHost(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    if (host.size() > 253 || !bareHost.match(host).hasMatch())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/library"));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> TextToSpeechMainPageViewModel::libraryPageURL()
{
    return libraryPageURL(fdn::Bundle::optionalConfigValue(QStringLiteral("WEB_APP_HOST")).value_or(QString()));
}

std::shared_ptr<TextToSpeechMainPageViewModel> TextToSpeechMainPageViewModel::make(Dependencies dependencies)
{
    // Torn down on the main thread wherever the last reference goes.
    std::shared_ptr<TextToSpeechMainPageViewModel> viewModel(
        new TextToSpeechMainPageViewModel(Passkey{}, std::move(dependencies)), [](TextToSpeechMainPageViewModel* p) {
            if (fdn::isMainThread())
                delete p;
            else
                fdn::mainExecutor().post([p] { delete p; });
        });
    viewModel->start();
    return viewModel;
}

TextToSpeechMainPageViewModel::TextToSpeechMainPageViewModel(Passkey, Dependencies dependencies)
    : openURL([](const QUrl& url) { Platform::SystemWebBrowser().open(url); })
    , now([] { return QDateTime::currentDateTimeUtc(); })
    , m_settingsState(std::move(dependencies.settingsState))
    , m_voicePreviewPlayer(dependencies.previewEnvironment
                               ? std::make_unique<VoicePreviewPlayer>(std::move(*dependencies.previewEnvironment))
                               : std::make_unique<VoicePreviewPlayer>())
    , m_session(std::make_unique<Session>(dependencies.recorder ? std::move(dependencies.recorder)
                                                                : std::make_shared<Recorder>()))
    , m_settingsService(std::move(dependencies.settingsService))
    , m_shortcutService(std::move(dependencies.shortcutService))
    , m_analyticsService(std::move(dependencies.analyticsService))
    , m_clock(dependencies.clock ? dependencies.clock : &fdn::defaultClock())
{
}

void TextToSpeechMainPageViewModel::start()
{
    std::weak_ptr<TextToSpeechMainPageViewModel> weak = weak_from_this();
    recorder().setOnCancelled([weak] {
        if (const auto self = weak.lock())
            self->handleRecorderCancelled();
    });
    recorder().setOnRecordingActiveChanged(
        [service = m_shortcutService](bool active) { service->setRecordingActive(active); });
    m_session->startListening(
        shared_from_this(),
        [](std::shared_ptr<TextToSpeechMainPageViewModel> owner, TextToSpeechField field,
           KeyComboPtr combo) -> QCoro::Task<void> { co_await owner->handleRecordedCombo(std::move(combo), field); });

    const auto selectionMayChange = [this] { Q_EMIT selectedVoiceChanged(); };
    for (const auto signal :
         {&TextToSpeechSettingsState::selectedVoiceIdChanged, &TextToSpeechSettingsState::featuredVoicesChanged,
          &TextToSpeechSettingsState::defaultVoicesChanged, &TextToSpeechSettingsState::freeVoicesChanged})
        connect(m_settingsState.get(), signal, this, selectionMayChange);
}

TextToSpeechMainPageViewModel::~TextToSpeechMainPageViewModel()
{
    cancelAdvisoryTask();
    if (m_historyCountTask)
        m_historyCountTask->cancel();
    // Stops the recorder too, which tells the service recording ended.
    m_session->stopListening();
}

QString TextToSpeechMainPageViewModel::currentRecordingFieldName() const
{
    return m_currentRecordingField ? fdn::rawValue(*m_currentRecordingField) : QString();
}

QString TextToSpeechMainPageViewModel::shortcutMessage() const
{
    if (m_shortcutConflict)
        return m_shortcutConflict->message(*m_shortcutService->keyLabels());
    if (m_shortcutAdvisory)
        return m_shortcutAdvisory->message(*m_shortcutService->keyLabels());
    return {};
}

void TextToSpeechMainPageViewModel::setHistoryCount(std::optional<int> count)
{
    if (m_historyCount == count)
        return;
    m_historyCount = count;
    Q_EMIT historyCountChanged();
}

void TextToSpeechMainPageViewModel::setPendingHistoryScrollID(std::optional<QUuid> id)
{
    if (m_pendingHistoryScrollID == id)
        return;
    m_pendingHistoryScrollID = id;
    Q_EMIT pendingHistoryScrollIDChanged();
}

QString TextToSpeechMainPageViewModel::pendingHistoryScrollIDText() const
{
    return m_pendingHistoryScrollID ? m_pendingHistoryScrollID->toString(QUuid::WithoutBraces) : QString();
}

std::optional<VoiceOption> TextToSpeechMainPageViewModel::selectedVoice() const
{
    const QString& id = m_settingsState->selectedVoiceId();
    for (const QList<VoiceOption>* list :
         {&m_settingsState->featuredVoices(), &m_settingsState->defaultVoices(), &m_settingsState->freeVoices()}) {
        for (const VoiceOption& voice : *list) {
            if (voice.id == id)
                return voice;
        }
    }
    return std::nullopt;
}

QVariantMap TextToSpeechMainPageViewModel::selectedVoiceMap() const
{
    const std::optional<VoiceOption> voice = selectedVoice();
    return voice ? voiceMap(*voice) : QVariantMap();
}

void TextToSpeechMainPageViewModel::previewSelectedVoice()
{
    const std::optional<VoiceOption> voice = selectedVoice();
    if (!voice || !voice->previewURL)
        return;
    togglePreview(voice->id, *voice->previewURL);
}

void TextToSpeechMainPageViewModel::togglePreview(const QString& voiceId, const QUrl& url)
{
    const VoicePreviewPlayer::State& state = m_voicePreviewPlayer->state();
    if (state.isBuffering(voiceId) || state.isPlaying(voiceId)) {
        m_voicePreviewPlayer->stop();
        return;
    }
    m_settingsService->pauseActivePlayback();
    m_voicePreviewPlayer->play(voiceId, url, m_settingsState->currentSpeed());
}

QCoro::Task<void> TextToSpeechMainPageViewModel::clearHistory()
{
    const std::optional<int> noted = m_historyCount;
    co_await m_settingsService->clearAllHistory();
    m_analyticsService->track(TextToSpeechAnalyticsEvent::listening_history_cleared,
                              {{QStringLiteral("session_count"), QString::number(noted.value_or(0))}});
    const int count = co_await m_settingsService->historyCount();
    setHistoryCount(count);
}

void TextToSpeechMainPageViewModel::confirmClearHistory()
{
    // Finishes on its own after the page has gone.
    fdn::spawn(fdn::mainExecutor(),
               [self = shared_from_this()]() -> QCoro::Task<void> { co_await self->clearHistory(); });
}

void TextToSpeechMainPageViewModel::loadHistoryCount()
{
    if (m_historyCountTask)
        m_historyCountTask->cancel();
    std::weak_ptr<TextToSpeechMainPageViewModel> weak = weak_from_this();
    m_historyCountTask = fdn::spawn(fdn::mainExecutor(),
                                    [weak, service = m_settingsService](std::stop_token token) -> QCoro::Task<void> {
                                        const int count = co_await service->historyCount();
                                        if (token.stop_requested())
                                            co_return;
                                        if (const auto self = weak.lock())
                                            self->setHistoryCount(count);
                                    });
}

void TextToSpeechMainPageViewModel::cancelHistoryCountLoad()
{
    if (m_historyCountTask) {
        m_historyCountTask->cancel();
        m_historyCountTask.reset();
    }
}

bool TextToSpeechMainPageViewModel::showsLibraryBadge() const
{
    return now() < libraryBadgeEndDate();
}

void TextToSpeechMainPageViewModel::openLibrary()
{
    const std::optional<QUrl> url = libraryPageURL();
    if (!url)
        return;
    m_analyticsService->track(TextToSpeechAnalyticsEvent::library_opened);
    openURL(*url);
}

QString TextToSpeechMainPageViewModel::text(const QString& key) const
{
    return ttsString(key);
}

QString TextToSpeechMainPageViewModel::countText(const QString& key, int count) const
{
    return ttsFormat(key, {QString::number(count)});
}

void TextToSpeechMainPageViewModel::startRecording(TextToSpeechField field)
{
    // A recording in progress reports its cancellation first.
    recorder().stopRecording();
    cancelAdvisoryTask();
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
    setCurrentRecordingField(field);
    recorder().startRecording(field, true);
}

void TextToSpeechMainPageViewModel::stopRecording()
{
    cancelAdvisoryTask();
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
    setCurrentRecordingField(std::nullopt);
    recorder().stopRecording();
}

void TextToSpeechMainPageViewModel::handleRecorderCancelled()
{
    setCurrentRecordingField(std::nullopt);
    setShortcutConflict(std::nullopt);
    setShortcutAdvisory(std::nullopt);
}

QCoro::Task<void> TextToSpeechMainPageViewModel::handleRecordedCombo(KeyComboPtr combo, TextToSpeechField field)
{
    const QString name = fdn::rawValue(field);
    m_logger.debug(QStringLiteral("[tts vm] combo received: field=") + name + QStringLiteral(" formatted='")
                   + combo->displayString(*m_shortcutService->keyLabels()) + QStringLiteral("'"));
    ShortcutSetting proposed = m_settingsState->shortcut(field);
    proposed.keyCombo = combo;

    SaveOutcome outcome = co_await AppUI::saveShortcut(m_shortcutService, field, std::move(proposed));

    if (auto* conflict = std::get_if<TextToSpeechConflict>(&outcome)) {
        m_logger.debug(QStringLiteral("[tts vm] conflict: field=") + name + QStringLiteral(" \u2014 re-recording"));
        setShortcutConflict(*conflict);
        setShortcutAdvisory(std::nullopt);
        cancelAdvisoryTask();
        recorder().startRecording(field, true);
        co_return;
    }
    ShortcutSetting stored = m_settingsState->shortcut(field);
    stored.keyCombo = combo;
    m_settingsState->setShortcut(field, stored);
    setShortcutAdvisory(std::get<std::optional<TextToSpeechAdvisory>>(std::move(outcome)));
    m_logger.debug(QStringLiteral("[tts vm] saved: field=") + name);
    setShortcutConflict(std::nullopt);
    if (m_currentRecordingField == field)
        setCurrentRecordingField(std::nullopt);
    if (m_shortcutAdvisory)
        scheduleAdvisoryDismissal();
}

void TextToSpeechMainPageViewModel::scheduleAdvisoryDismissal()
{
    cancelAdvisoryTask();
    m_transientAdvisoryTask = AppUI::dismissAfter(m_clock, advisoryDismissDelay, weak_from_this(),
                                                  [](TextToSpeechMainPageViewModel& self) {
        self.setShortcutAdvisory(std::nullopt);
    });
}

void TextToSpeechMainPageViewModel::cancelAdvisoryTask()
{
    if (m_transientAdvisoryTask) {
        m_transientAdvisoryTask->cancel();
        m_transientAdvisoryTask.reset();
    }
}

void TextToSpeechMainPageViewModel::setShortcutConflict(std::optional<TextToSpeechConflict> conflict)
{
    if (m_shortcutConflict == conflict)
        return;
    m_shortcutConflict = std::move(conflict);
    Q_EMIT shortcutConflictChanged();
    Q_EMIT shortcutMessageChanged();
}

void TextToSpeechMainPageViewModel::setShortcutAdvisory(std::optional<TextToSpeechAdvisory> advisory)
{
    if (m_shortcutAdvisory == advisory)
        return;
    m_shortcutAdvisory = std::move(advisory);
    Q_EMIT shortcutAdvisoryChanged();
    Q_EMIT shortcutMessageChanged();
}

void TextToSpeechMainPageViewModel::setCurrentRecordingField(std::optional<TextToSpeechField> field)
{
    if (m_currentRecordingField == field)
        return;
    m_currentRecordingField = field;
    Q_EMIT currentRecordingFieldChanged();
}

} // namespace TextToSpeechFlow
