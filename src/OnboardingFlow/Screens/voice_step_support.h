#pragma once
// What the two voice steps share: following the sample player (its states and its output level,
// each in a task of the step's that ends with the step, its cancellation or the stream), the
// voice id the view hands over, and the answer the step finishes with.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_service_types.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

class OnboardingVoicePreviewService;

// Replaces the task in `slot`; `onState` and `onLevel` run only while `owner` lives.
void followPreviewStates(fdn::TaskSlot& slot, QObject* owner, std::shared_ptr<OnboardingVoicePreviewService> service,
                         std::function<void(const VoicePreviewPlayback&)> onState);
void followPreviewLevels(fdn::TaskSlot& slot, QObject* owner, std::shared_ptr<OnboardingVoicePreviewService> service,
                         std::function<void(float)> onLevel);

// The player's last news as a step keeps it: no voice while idle. False when nothing changed.
bool applyPlayback(const VoicePreviewPlayback& playback, std::optional<QString>& voiceID,
                   VoicePreviewPlaybackState& state);

// The voice whose sample failed last, until another sample starts: the player's idle follows a
// failure at once, so its state alone would not keep the step's message up.
class FailedSample
{
public:
    // False when nothing changed.
    bool apply(const VoicePreviewPlayback& playback);
    bool clear();
    // The step's words for it, naming the voice; empty when no sample failed.
    QString problemText(const QList<OnboardingVoice>& voices) const;

private:
    std::optional<QString> m_voiceID;
};

// A null, invalid or empty value is none.
std::optional<QString> voiceIDFromView(const QVariant& value);

// Runs `model->onAppear(voiceID)` from the event loop, unless the model is gone by then.
template<typename Model>
void appearLater(Model* model, std::optional<QString> voiceID)
{
    fdn::spawn(fdn::mainExecutor(), [self = QPointer<Model>(model), voiceID]() -> QCoro::Task<void> {
        if (self)
            co_await self->onAppear(voiceID);
    });
}

// The step's answers, the graph's own next node.
void finishWith(const std::function<void(NodeFinishResult)>& onFinish, const UserPersonalizationModel& answers);

} // namespace OnboardingFlow
