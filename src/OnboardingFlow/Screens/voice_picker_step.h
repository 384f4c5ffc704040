#pragma once
// The voice step: the voices on offer as cards, the stored choice (or the first voice)
// selected, its sample played when the screen comes; a tap selects a voice and plays it, or
// stops the sample under way; Next hands the chosen voice to the flow. The cards follow later
// lists of the voices, keeping the selection while it is listed. Main thread.

#include "OnboardingFlow/Screens/voice_step_support.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_service_types.h"

#include "AppUI/Controls/audio_meter.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace OnboardingFlow {

class OnboardingVoicePreviewService;
class OnboardingVoiceService;

// The first letters of the first and last words of `name` (split at spaces), upper case.
QString voiceInitials(const QString& name);

// `OnboardingVoiceText.initials(name)` for the avatars.
class OnboardingVoiceText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString initials(const QString& name) { return voiceInitials(name); }
};

class OnboardingVoicePickerNodeViewModel final : public QObject
{
    Q_OBJECT
    // One map a voice: id, name, avatarURL, subtitle (absent keys when the voice has none),
    // isVerified.
    Q_PROPERTY(QVariantList voices READ voiceMaps NOTIFY voicesChanged)
    Q_PROPERTY(QVariant selectedVoiceID READ selectedVoiceIDValue NOTIFY selectedVoiceIDChanged)
    Q_PROPERTY(QVariant currentPlaybackVoiceID READ currentPlaybackVoiceIDValue NOTIFY currentPlaybackChanged)
    Q_PROPERTY(bool hasPreviouslyCompleted READ hasPreviouslyCompleted CONSTANT)
    Q_PROPERTY(bool showsNextButton READ showsNextButton NOTIFY selectedVoiceIDChanged)
    Q_PROPERTY(AppUI::AudioMeter* audioMeter READ audioMeter CONSTANT)
    // Says on screen that the last sample asked for could not play; empty otherwise.
    Q_PROPERTY(QString sampleProblem READ sampleProblem NOTIFY sampleProblemChanged)

public:
    static constexpr double levelChangeThreshold = 0.005;

    OnboardingVoicePickerNodeViewModel(std::shared_ptr<OnboardingVoiceService> voiceService,
                                       std::shared_ptr<OnboardingVoicePreviewService> voicePreviewService,
                                       OnboardingAnalyticsContext analytics,
                                       std::function<void(NodeFinishResult)> onFinish, bool hasPreviouslyCompleted,
                                       QObject* parent = nullptr);
    ~OnboardingVoicePickerNodeViewModel() override;

    const QList<OnboardingVoice>& voices() const { return m_voices; }
    const std::optional<QString>& selectedVoiceID() const { return m_selectedVoiceID; }
    std::optional<OnboardingVoice> selectedVoice() const;
    const std::optional<QString>& currentPlaybackVoiceID() const { return m_currentPlaybackVoiceID; }
    VoicePreviewPlaybackState currentPlaybackState() const { return m_currentPlaybackState; }
    bool hasPreviouslyCompleted() const { return m_hasPreviouslyCompleted; }
    bool showsNextButton() const { return m_selectedVoiceID.has_value() || m_hasPreviouslyCompleted; }
    AppUI::AudioMeter* audioMeter() { return &m_audioMeter; }
    QString sampleProblem() const { return m_failedSample.problemText(m_voices); }
    // Loading or playing that voice's sample.
    Q_INVOKABLE bool isPlaying(const QString& voiceID) const;

    // Loads the voices once and follows their changes, selects, follows the sample player and
    // plays the selection.
    QCoro::Task<void> onAppear(std::optional<QString> preferredVoiceID);
    void onDisappear();
    void selectVoice(const QString& voiceID);
    void continueTapped();

    // From the view: an empty or null voice id is none.
    Q_INVOKABLE void appear(const QVariant& preferredVoiceID);
    Q_INVOKABLE void disappear() { onDisappear(); }
    Q_INVOKABLE void select(const QString& voiceID) { selectVoice(voiceID); }
    Q_INVOKABLE void next() { continueTapped(); }

Q_SIGNALS:
    void voicesChanged();
    void selectedVoiceIDChanged();
    void currentPlaybackChanged();
    void sampleProblemChanged();

private:
    void setSelectedVoiceID(std::optional<QString> voiceID);
    void followVoiceChanges(fdn::AsyncStream<std::monostate> changes);
    // Shows `voices` (not empty), selecting the selection, else the preferred voice, else the first.
    void takeVoices(QList<OnboardingVoice> voices);
    void play(const OnboardingVoice& voice);
    QVariantList voiceMaps() const;
    QVariant selectedVoiceIDValue() const;
    QVariant currentPlaybackVoiceIDValue() const;

    QList<OnboardingVoice> m_voices;
    std::optional<QString> m_selectedVoiceID;
    // The stored choice handed to the first appearance.
    std::optional<QString> m_preferredVoiceID;
    std::optional<QString> m_currentPlaybackVoiceID;
    VoicePreviewPlaybackState m_currentPlaybackState = VoicePreviewPlaybackState::idle;
    FailedSample m_failedSample;
    AppUI::AudioMeter m_audioMeter;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingVoiceService> m_voiceService;
    std::shared_ptr<OnboardingVoicePreviewService> m_voicePreviewService;
    bool m_hasPreviouslyCompleted;
    // A first load that answers after the screen was hidden starts no observer and no sample.
    bool m_shown = false;
    fdn::TaskSlot m_playbackStateTask;
    fdn::TaskSlot m_audioLevelTask;
    fdn::TaskSlot m_playTask;
    // Lives as long as the step: a list that comes while it is hidden is there when it comes back.
    fdn::TaskSlot m_voiceChangesTask;
};

} // namespace OnboardingFlow
