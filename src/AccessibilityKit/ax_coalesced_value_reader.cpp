#include "AccessibilityKit/ax_coalesced_value_reader.h"

#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <variant>

namespace AccessibilityKit {

namespace {

// Outside the coroutine below: brace lists inside its body are not safe with this compiler.
QList<AXAttributeRequest> textRequest(const QString& attribute)
{
    return {AXAttributeRequest{attribute, AXAttributeKind::string}};
}

QCoro::Task<std::optional<QString>> readValue(AXElementCore& core, fdn::Duration budget,
                                              AXCoalescedValueReader::ReadValueOverride readOverride,
                                              AXElementRef element, QString attribute)
{
    if (readOverride) {
        const std::optional<QString> overridden = co_await readOverride(element, attribute);
        co_return overridden;
    }
    const AXResult<AXAttributeValues> read = co_await core.values(textRequest(attribute), element, budget);
    if (const auto* values = std::get_if<AXAttributeValues>(&read))
        co_return values->string(attribute);
    co_return std::nullopt;
}

} // namespace

struct AXCoalescedValueReader::Request
{
    AXElementRef ref;
    QString attribute;
    QString expected;
    quint64 generation = 0;
    Completion settle;
};

// The read task holds this, so a reader released mid-read still finishes and answers.
struct AXCoalescedValueReader::Shared
{
    struct State
    {
        quint64 generation = 0;
        bool isReading = false;
        std::optional<Request> pending;
    };
    struct Completed
    {
        AXValueSnapshotOutcome outcome;
        std::optional<Request> next;
    };

    Shared(AXElementCore& core, fdn::Duration budget, ReadValueOverride readValueOverride)
        : core(core)
        , budget(budget)
        , readValueOverride(std::move(readValueOverride))
    {
    }

    quint64 generation()
    {
        std::lock_guard lock(mutex);
        return state.generation;
    }

    Completed complete(const Request& request, bool isCurrentGeneration, const std::optional<QString>& value)
    {
        std::lock_guard lock(mutex);
        Completed result{AXValueSnapshotOutcome::unchanged, std::move(state.pending)};
        state.pending.reset();
        if (!result.next)
            state.isReading = false;
        if (!isCurrentGeneration || state.generation != request.generation)
            result.outcome = AXValueSnapshotOutcome::superseded;
        else if (!value)
            result.outcome = AXValueSnapshotOutcome::unreadable;
        else if (value->normalized(QString::NormalizationForm_D)
                 != request.expected.normalized(QString::NormalizationForm_D))
            result.outcome = AXValueSnapshotOutcome::changed;
        // Only the newest question may hear that nothing changed.
        else if (result.next)
            result.outcome = AXValueSnapshotOutcome::superseded;
        return result;
    }

    AXElementCore& core;
    const fdn::Duration budget;
    const ReadValueOverride readValueOverride;
    std::mutex mutex;
    State state;
};

AXCoalescedValueReader::AXCoalescedValueReader(AXElementCore& core, fdn::Duration budget,
                                               ReadValueOverride readValueOverride)
    : m_shared(std::make_shared<Shared>(core, budget, std::move(readValueOverride)))
{
}

QCoro::Task<AXValueSnapshotOutcome> AXCoalescedValueReader::matchesSnapshot(QString expected, QString attribute,
                                                                            AXElementRef element)
{
    fdn::OneShot<AXValueSnapshotOutcome> outcome;
    auto settle = [outcome](AXValueSnapshotOutcome value) { outcome.resolve(value); };
    matchesSnapshot(std::move(expected), std::move(attribute), std::move(element), std::move(settle));
    const std::optional<AXValueSnapshotOutcome> settled = co_await outcome.wait();
    co_return settled.value_or(AXValueSnapshotOutcome::superseded);
}

void AXCoalescedValueReader::matchesSnapshot(QString expected, QString attribute, AXElementRef element,
                                             Completion completion)
{
    Request request{std::move(element), std::move(attribute), std::move(expected), m_shared->generation(),
                    std::move(completion)};
    std::optional<Request> displaced;
    bool start = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->state.isReading) {
            m_shared->state.isReading = true;
            start = true;
        } else {
            displaced = std::move(m_shared->state.pending);
            m_shared->state.pending = std::move(request);
        }
    }
    if (displaced) {
        displaced->settle(AXValueSnapshotOutcome::superseded);
        return;
    }
    if (!start)
        return;
    auto loop = [shared = m_shared, first = std::move(request)]() mutable -> QCoro::Task<void> {
        std::optional<Request> current = std::move(first);
        while (current) {
            Request asked = std::move(*current);
            current.reset();
            const bool isCurrentGeneration = shared->generation() == asked.generation;
            std::optional<QString> value;
            if (isCurrentGeneration) {
                value = co_await readValue(shared->core, shared->budget, shared->readValueOverride, asked.ref,
                                           asked.attribute);
            }
            Shared::Completed completed = shared->complete(asked, isCurrentGeneration, value);
            asked.settle(completed.outcome);
            current = std::move(completed.next);
        }
    };
    fdn::spawn(fdn::mainExecutor(), std::move(loop));
}

void AXCoalescedValueReader::invalidate()
{
    std::optional<Request> waiting;
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->state.generation;
        waiting = std::move(m_shared->state.pending);
        m_shared->state.pending.reset();
    }
    if (waiting)
        waiting->settle(AXValueSnapshotOutcome::superseded);
}

} // namespace AccessibilityKit
