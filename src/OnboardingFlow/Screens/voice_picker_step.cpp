#include "OnboardingFlow/Screens/voice_picker_step.h"

#include "OnboardingFlow/Screens/voice_step_support.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/executor.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace OnboardingFlow {

QString voiceInitials(const QString& name)
{
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {};
    // Whole characters: a name that starts with an emoji or a surrogate pair keeps it intact. A
    // word's opening bracket is passed over ("English (America)" is "EA").
    auto firstCharacter = [](QString piece) {
        while (piece.size() > 1 && (piece.at(0).category() == QChar::Punctuation_Open || piece.at(0) == u'"'))
            piece.remove(0, 1);
        return piece.size() > 1 && piece.at(0).isHighSurrogate() ? piece.left(2) : piece.left(1);
    };
    QString initials = firstCharacter(pieces.first());
    if (pieces.size() > 1)
        initials += firstCharacter(pieces.last());
    return initials.toUpper();
}

OnboardingVoicePickerNodeViewModel::OnboardingVoicePickerNodeViewModel(
    std::shared_ptr<OnboardingVoiceService> voiceService,
    std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService, OnboardingAnalyticsContext analytics,
    std::function<void(NodeFinishResult)> onFinish, bool hasPreviouslyCompleted, QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_voiceService(std::move(voiceService))
    , m_voicePreviewService(std::move(voicePreviewService))
    , m_hasPreviouslyCompleted(hasPreviouslyCompleted)
{
}

OnboardingVoicePickerNodeViewModel::~OnboardingVoicePickerNodeViewModel() = default;

std::optional<OnboardingVoice> OnboardingVoicePickerNodeViewModel::selectedVoice() const
{
    if (!m_selectedVoiceID)
        return std::nullopt;
    for (const OnboardingVoice& voice : m_voices) {
        if (voice.id == *m_selectedVoiceID)
            return voice;
    }
    return std::nullopt;
}

bool OnboardingVoicePickerNodeViewModel::isPlaying(const QString& voiceID) const
{
    return m_currentPlaybackVoiceID == voiceID
        && (m_currentPlaybackState == VoicePreviewPlaybackState::loading
            || m_currentPlaybackState == VoicePreviewPlaybackState::playing);
}

void OnboardingVoicePickerNodeViewModel::setSelectedVoiceID(std::optional<QString> voiceID)
{
    if (voiceID == m_selectedVoiceID)
        return;
    m_selectedVoiceID = std::move(voiceID);
    Q_EMIT selectedVoiceIDChanged();
}

QCoro::Task<void> OnboardingVoicePickerNodeViewModel::onAppear(std::optional<QString> preferredVoiceID)
{
    const QPointer self(this);
    m_shown = true;
    if (m_voices.isEmpty()) {
        m_preferredVoiceID = preferredVoiceID;
        // Asked before the first list: a list that comes while it loads is not missed.
        if (m_voiceService && !m_voiceChangesTask.isRunning())
            followVoiceChanges(m_voiceService->voicesChanged());
        const auto voiceService = m_voiceService;
        QList<OnboardingVoice> voices = co_await voiceService->recommendedVoices();
        if (!self)
            co_return;
        if (voices.isEmpty()) {
            OnboardingVoice fallback = co_await voiceService->voicesForSetup();
            if (!self)
                co_return;
            voices = {std::move(fallback)};
        }
        // A later list may have come in the meantime.
        if (m_voices.isEmpty())
            takeVoices(std::move(voices));
    }
    if (!m_shown)
        co_return;

    followPreviewStates(m_playbackStateTask, this, m_voicePreviewService, [this](const VoicePreviewPlayback& playback) {
        if (m_failedSample.apply(playback))
            Q_EMIT sampleProblemChanged();
        if (applyPlayback(playback, m_currentPlaybackVoiceID, m_currentPlaybackState))
            Q_EMIT currentPlaybackChanged();
    });
    followPreviewLevels(m_audioLevelTask, this, m_voicePreviewService, [this](float level) {
        const double value = static_cast<double>(level);
        if (std::abs(m_audioMeter.averagePower() - value) > levelChangeThreshold) {
            m_audioMeter.setAveragePower(value);
            m_audioMeter.setPeakPower(value);
        }
    });

    if (const auto voice = selectedVoice())
        play(*voice);
}

void OnboardingVoicePickerNodeViewModel::followVoiceChanges(fdn::AsyncStream<std::monostate> changes)
{
    auto follow = [self = QPointer(this), service = m_voiceService,
                   changes = std::move(changes)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto change = co_await changes.next(token)) {
            QList<OnboardingVoice> voices = co_await service->recommendedVoices();
            if (!self || token.stop_requested())
                co_return;
            // An empty answer keeps what is shown.
            if (voices.isEmpty() || voices == self->m_voices)
                continue;
            // Before the first load's answer, that load plays the selection.
            const bool firstList = self->m_voices.isEmpty();
            const std::optional<QString> before = self->m_selectedVoiceID;
            self->takeVoices(std::move(voices));
            // The voice shown and heard is gone from the list: its successor's sample, as on arrival.
            if (!firstList && self->m_shown && self->m_selectedVoiceID != before) {
                if (const auto voice = self->selectedVoice())
                    self->play(*voice);
            }
        }
    };
    m_voiceChangesTask.replace(fdn::mainExecutor(), std::move(follow));
}

void OnboardingVoicePickerNodeViewModel::takeVoices(QList<OnboardingVoice> voices)
{
    const auto listed = [&voices](const std::optional<QString>& id) {
        return id && std::any_of(voices.begin(), voices.end(), [&id](const OnboardingVoice& v) { return v.id == *id; });
    };
    std::optional<QString> selected;
    if (listed(m_selectedVoiceID))
        selected = m_selectedVoiceID;
    else if (listed(m_preferredVoiceID))
        selected = m_preferredVoiceID;
    else
        selected = voices.first().id;
    if (voices != m_voices) {
        m_voices = std::move(voices);
        Q_EMIT voicesChanged();
    }
    setSelectedVoiceID(std::move(selected));
}

void OnboardingVoicePickerNodeViewModel::play(const OnboardingVoice& voice)
{
    m_playTask.replace(fdn::mainExecutor(), [service = m_voicePreviewService, voice]() -> QCoro::Task<void> {
        co_await service->playAtCurrentRate(voice);
    });
}

void OnboardingVoicePickerNodeViewModel::onDisappear()
{
    m_shown = false;
    if (m_failedSample.clear())
        Q_EMIT sampleProblemChanged();
    if (m_voicePreviewService)
        m_voicePreviewService->stop();
    m_playTask.cancel();
    m_playbackStateTask.cancel();
    m_audioLevelTask.cancel();
}

void OnboardingVoicePickerNodeViewModel::selectVoice(const QString& voiceID)
{
    m_analytics.track(
        OnboardingAnalyticEvent::onboarding_button_clicked,
        {{QStringLiteral("button_name"), QStringLiteral("voice_selected")}, {QStringLiteral("voice_id"), voiceID}});
    if (isPlaying(voiceID)) {
        m_playTask.cancel();
        m_voicePreviewService->stop();
        setSelectedVoiceID(voiceID);
        return;
    }
    setSelectedVoiceID(voiceID);
    const auto voice = selectedVoice();
    if (!voice)
        return;
    m_analytics.track(OnboardingAnalyticEvent::voice_sample_played,
                      {{QStringLiteral("voice_slug"), voiceID},
                       {QStringLiteral("is_onboarding"), QStringLiteral("true")},
                       {QStringLiteral("source"), QStringLiteral("voice_selection")}});
    play(*voice);
}

void OnboardingVoicePickerNodeViewModel::continueTapped()
{
    if (!m_selectedVoiceID)
        return;
    const auto voice = selectedVoice();
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), *m_selectedVoiceID},
                       {QStringLiteral("selected_voice_name"), voice ? voice->name : QStringLiteral("unknown")}});
    m_shown = false;
    m_voicePreviewService->stop();
    m_playTask.cancel();
    m_playbackStateTask.cancel();
    m_audioLevelTask.cancel();

    UserPersonalizationModel answers;
    answers.selectedVoiceID = m_selectedVoiceID;
    if (voice)
        answers.selectedVoiceName = voice->name;
    finishWith(m_onFinish, answers);
}

void OnboardingVoicePickerNodeViewModel::appear(const QVariant& preferredVoiceID)
{
    appearLater(this, voiceIDFromView(preferredVoiceID));
}

QVariantList OnboardingVoicePickerNodeViewModel::voiceMaps() const
{
    QVariantList maps;
    maps.reserve(m_voices.size());
    for (const OnboardingVoice& voice : m_voices) {
        QVariantMap map{{QStringLiteral("id"), voice.id},
                        {QStringLiteral("name"), voice.name},
                        {QStringLiteral("isVerified"), voice.isVerified}};
        if (voice.avatarURL)
            map.insert(QStringLiteral("avatarURL"), *voice.avatarURL);
        if (voice.subtitle)
            map.insert(QStringLiteral("subtitle"), *voice.subtitle);
        maps << map;
    }
    return maps;
}

QVariant OnboardingVoicePickerNodeViewModel::selectedVoiceIDValue() const
{
    return m_selectedVoiceID ? QVariant(*m_selectedVoiceID) : QVariant();
}

QVariant OnboardingVoicePickerNodeViewModel::currentPlaybackVoiceIDValue() const
{
    return m_currentPlaybackVoiceID ? QVariant(*m_currentPlaybackVoiceID) : QVariant();
}

} // namespace OnboardingFlow
