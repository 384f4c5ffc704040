#pragma once

// What the guided first dictation learns from outside: a dictation started or its recording
// ended, from the orchestrator's state events; and which application the user brought to the
// front, from the window system (none for this application's own windows).

#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "Foundation/stream.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class WorkspaceSystemReader;
}

namespace vorela {

enum class EducationDictationEvent { started, recordingEnded };

// Main thread.
class EducationDictationMonitorProtocol
{
public:
    virtual ~EducationDictationMonitorProtocol() = default;
    // A new subscription each call.
    virtual fdn::AsyncStream<EducationDictationEvent> events() = 0;
};

class EducationDictationMonitor final : public EducationDictationMonitorProtocol
{
public:
    // `currentState` is read once per subscription, before `stateEvents` is subscribed.
    EducationDictationMonitor(std::function<DictationState()> currentState,
                              std::function<fdn::AsyncStream<DictationStateEvent>()> stateEvents);
    fdn::AsyncStream<EducationDictationEvent> events() override;

private:
    std::function<DictationState()> m_currentState;
    std::function<fdn::AsyncStream<DictationStateEvent>()> m_stateEvents;
};

// The event a change from `previous` to `next` makes, if any.
std::optional<EducationDictationEvent> educationDictationEvent(const DictationState& previous,
                                                               const DictationState& next);

// Main thread.
class FrontmostAppMonitorProtocol
{
public:
    virtual ~FrontmostAppMonitorProtocol() = default;
    // The current frontmost application's id first, then one value per change of the active
    // window; none for this process's windows and for windows that name no application.
    virtual fdn::AsyncStream<std::optional<QString>> frontmostApplicationChanges() = 0;
};

class FrontmostAppMonitor final : public FrontmostAppMonitorProtocol
{
public:
    using ReaderFactory = std::function<std::shared_ptr<Platform::WorkspaceSystemReader>()>;

    // A reader per subscription, released when its stream ends.
    FrontmostAppMonitor(qint64 ownProcessId, ReaderFactory makeReader);
    fdn::AsyncStream<std::optional<QString>> frontmostApplicationChanges() override;

private:
    qint64 m_ownProcessId;
    ReaderFactory m_makeReader;
};

} // namespace vorela
