#pragma once
// What a run has finished so far, and what a screen hands back when the user finishes it.

#include "OnboardingFlow/user_personalization_model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace OnboardingFlow {

struct FlowSessionState
{
    QSet<QString> completedNodeIDs;

    void markCompleted(const QString& nodeID) { completedNodeIDs.insert(nodeID); }
    bool isCompleted(const QString& nodeID) const { return completedNodeIDs.contains(nodeID); }

    // {"completedNodeIDs": [...]}, the ids sorted so one state gives one text.
    QJsonObject toJson() const;
    QByteArray toJsonBytes() const;
    // A missing key or a non-string element throws fdn::DecodingError; repeats collapse.
    static FlowSessionState fromJson(const QJsonObject& object);
    static std::optional<FlowSessionState> fromJsonBytes(const QByteArray& bytes);

    friend bool operator==(const FlowSessionState&, const FlowSessionState&) = default;
};

struct NodeFinishResult
{
    // Where to go instead of the screen's child; none: the child.
    std::optional<QString> overrideNextNodeID;
    // The answers as the screen leaves them; none: unchanged.
    std::optional<UserPersonalizationModel> updatedPersonalization;
};

} // namespace OnboardingFlow
