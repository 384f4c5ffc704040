#include "Education/education_monitors.h"

#include "Platform/Workspace/workspace_system_reader.h"

#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace vorela {

std::optional<EducationDictationEvent> educationDictationEvent(const DictationState& previous,
                                                               const DictationState& next)
{
    if (previous.isIdle() && !next.isIdle())
        return EducationDictationEvent::started;
    const bool wasRecording = previous.stateCase() == DictationState::Case::recording;
    if (wasRecording && next.stateCase() != DictationState::Case::recording)
        return EducationDictationEvent::recordingEnded;
    return std::nullopt;
}

EducationDictationMonitor::EducationDictationMonitor(std::function<DictationState()> currentState,
                                                     std::function<fdn::AsyncStream<DictationStateEvent>()> stateEvents)
    : m_currentState(std::move(currentState))
    , m_stateEvents(std::move(stateEvents))
{
}

fdn::AsyncStream<EducationDictationEvent> EducationDictationMonitor::events()
{
    auto [stream, continuation] = fdn::makeStream<EducationDictationEvent>(fdn::Buffering::unbounded());
    auto body = [continuation, previous = m_currentState(),
                 updates = m_stateEvents()](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto event = co_await updates.next(token)) {
            if (const auto made = educationDictationEvent(previous, event->state))
                continuation.yield(*made);
            previous = event->state;
        }
        continuation.finish();
    };
    const fdn::TaskHandle<void> task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    continuation.onTermination([task](fdn::Termination) { task.cancel(); });
    return std::move(stream);
}

FrontmostAppMonitor::FrontmostAppMonitor(qint64 ownProcessId, ReaderFactory makeReader)
    : m_ownProcessId(ownProcessId)
    , m_makeReader(std::move(makeReader))
{
}

fdn::AsyncStream<std::optional<QString>> FrontmostAppMonitor::frontmostApplicationChanges()
{
    auto [stream, continuation] = fdn::makeStream<std::optional<QString>>(fdn::Buffering::unbounded());
    std::shared_ptr<Platform::WorkspaceSystemReader> reader = m_makeReader();
    const qint64 own = m_ownProcessId;
    const std::weak_ptr<Platform::WorkspaceSystemReader> weakReader = reader;
    const auto current = [weakReader, own]() -> std::optional<QString> {
        const auto alive = weakReader.lock();
        const std::optional<Platform::ActiveWindowFacts> window = alive ? alive->activeWindow() : std::nullopt;
        if (!window || !window->processId || *window->processId <= 0 || *window->processId == own)
            return std::nullopt;
        return Platform::applicationIdOf(*window, alive->processControlGroups(*window->processId));
    };
    reader->watchActiveWindow([continuation, current] { continuation.yield(current()); });
    continuation.yield(current());
    // The reader, and with it the watch, lives as long as the stream.
    continuation.onTermination([reader](fdn::Termination) mutable { reader.reset(); });
    return std::move(stream);
}

} // namespace vorela
