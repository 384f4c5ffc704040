#include "OnboardingFlow/Screens/voice_step_support.h"

#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QPointer>

#include <utility>

namespace OnboardingFlow {
namespace {

template<typename Value, typename Read>
void follow(fdn::TaskSlot& slot, QObject* owner, std::shared_ptr<OnboardingVoicePreviewService> service, Read read,
            std::function<void(const Value&)> apply)
{
    slot.replace(fdn::mainExecutor(),
                 [guard = QPointer<QObject>(owner), service = std::move(service), read,
                  apply = std::move(apply)](std::stop_token token) -> QCoro::Task<void> {
                     if (!guard || !service)
                         co_return;
                     auto stream = read(*service);
                     co_await fdn::forEachWhileAlive(guard, std::move(stream), token, apply);
                 });
}

} // namespace

void followPreviewStates(fdn::TaskSlot& slot, QObject* owner, std::shared_ptr<OnboardingVoicePreviewService> service,
                         std::function<void(const VoicePreviewPlayback&)> onState)
{
    follow<VoicePreviewPlayback>(
        slot, owner, std::move(service), [](OnboardingVoicePreviewService& s) { return s.playbackStates(); },
        std::move(onState));
}

void followPreviewLevels(fdn::TaskSlot& slot, QObject* owner, std::shared_ptr<OnboardingVoicePreviewService> service,
                         std::function<void(float)> onLevel)
{
    follow<float>(
        slot, owner, std::move(service), [](OnboardingVoicePreviewService& s) { return s.audioLevels(); },
        [onLevel = std::move(onLevel)](const float& level) { onLevel(level); });
}

bool applyPlayback(const VoicePreviewPlayback& playback, std::optional<QString>& voiceID,
                   VoicePreviewPlaybackState& state)
{
    std::optional<QString> shownID;
    if (playback.state != VoicePreviewPlaybackState::idle)
        shownID = playback.voiceID;
    if (shownID == voiceID && playback.state == state)
        return false;
    voiceID = std::move(shownID);
    state = playback.state;
    return true;
}

bool FailedSample::apply(const VoicePreviewPlayback& playback)
{
    if (playback.state == VoicePreviewPlaybackState::failed) {
        if (m_voiceID == playback.voiceID)
            return false;
        m_voiceID = playback.voiceID;
        return true;
    }
    return playback.state != VoicePreviewPlaybackState::idle && clear();
}

bool FailedSample::clear()
{
    return std::exchange(m_voiceID, std::nullopt).has_value();
}

QString FailedSample::problemText(const QList<OnboardingVoice>& voices) const
{
    if (!m_voiceID)
        return {};
    QString name = *m_voiceID;
    for (const OnboardingVoice& voice : voices) {
        if (voice.id == *m_voiceID)
            name = voice.name;
    }
    return localizedFormat(QStringLiteral("onboarding.voicePicker.sampleFailed %@"), {name});
}

std::optional<QString> voiceIDFromView(const QVariant& value)
{
    if (!value.isValid() || value.isNull() || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

void finishWith(const std::function<void(NodeFinishResult)>& onFinish, const UserPersonalizationModel& answers)
{
    NodeFinishResult result;
    result.updatedPersonalization = answers;
    if (onFinish)
        onFinish(result);
}

} // namespace OnboardingFlow
