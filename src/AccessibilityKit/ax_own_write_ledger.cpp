#include "AccessibilityKit/ax_own_write_ledger.h"

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_values.h"
#include "Foundation/errors.h"

#include <algorithm>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;

QCoro::Task<std::optional<QString>> copyValueText(Bus::AccessibilityBus* bus, Bus::ElementHandle element)
{
    const Bus::Reply<Bus::RawValue> reply = co_await bus->copyAttributeValue(
        element, AXAttribute::value, busTimeout(AXObservedValueReading::messagingTimeout));
    if (!reply.ok())
        co_return std::nullopt;
    if (const auto* text = std::get_if<QString>(&reply.value))
        co_return *text;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> readObservedValue(Bus::AccessibilityBus* bus, AXLaneRegistry* lanes, qint32 pid,
                                                      AXObservedElementKey key)
{
    const AXCallTarget target = AXCallTarget::forProcess(pid, key.element.busName);
    if (std::holds_alternative<AXCallTarget::MainThread>(target.placement))
        co_return std::nullopt;
    AXLaneRegistry::Work<std::optional<QString>> work = [bus, element = key.element]() {
        return copyValueText(bus, element);
    };
    std::optional<std::optional<QString>> read = co_await lanes->run<std::optional<QString>>(
        target.placement, AXObservedValueReading::budget, std::move(work));
    if (!read)
        co_return std::nullopt;
    std::optional<QString> value = std::move(*read);
    co_return value;
}

} // namespace

AXWriteAttribution AXOwnWriteProbe::judge(const std::optional<QString>& currentValue) const
{
    if (!currentValue)
        return AXWriteAttribution::external;
    const bool expected = std::any_of(expectations.begin(), expectations.end(),
                                      [&](const AXOwnWriteExpectation& e) { return e.value == *currentValue; });
    return expected ? AXWriteAttribution::ownWrite : AXWriteAttribution::external;
}

AXOwnWriteLedger::AXOwnWriteLedger(fdn::Clock& clock, fdn::Executor& executor) : m_clock(clock), m_executor(executor) {}

AXOwnWriteLedger::~AXOwnWriteLedger()
{
    // The timers would change nothing without the ledger; stopped now, they never touch the clock again.
    removeAll();
}

std::optional<AXOwnWriteLedger::OpenWrite> AXOwnWriteLedger::State::removeOpenWrite(const AXOwnWriteToken& token)
{
    const auto writes = open.find(token.key);
    if (writes == open.end())
        return std::nullopt;
    const auto found = std::find_if(writes->begin(), writes->end(),
                                    [&](const OpenWrite& write) { return write.id == token.id; });
    if (found == writes->end())
        return std::nullopt;
    OpenWrite removed = *found;
    writes->erase(found);
    if (writes->isEmpty())
        open.erase(writes);
    return removed;
}

void AXOwnWriteLedger::State::removeSettledWrite(const AXOwnWriteToken& token)
{
    const auto writes = settled.find(token.key);
    if (writes == settled.end())
        return;
    writes->removeIf([&](const SettledWrite& write) { return write.id == token.id; });
    if (writes->isEmpty())
        settled.erase(writes);
}

AXOwnWriteToken AXOwnWriteLedger::begin(const AXObservedElementKey& key, std::optional<QString> expectation,
                                        fdn::Duration grace)
{
    State& state = *m_state;
    ++state.generation;
    const AXOwnWriteToken token{QUuid::createUuid(), key, state.generation};
    std::optional<AXOwnWriteExpectation> expected;
    if (expectation)
        expected = AXOwnWriteExpectation{std::move(*expectation)};
    state.open[key].append(OpenWrite{token.id, token.generation, grace, std::move(expected)});
    state.timers.insert(token.id, startExpiry(token, grace, Expiry::openWrite));
    return token;
}

void AXOwnWriteLedger::updateExpectation(const QString& expectation, const AXOwnWriteToken& token)
{
    const auto writes = m_state->open.find(token.key);
    if (writes == m_state->open.end())
        return;
    for (OpenWrite& write : *writes) {
        if (write.id == token.id) {
            write.expectation = AXOwnWriteExpectation{expectation};
            return;
        }
    }
}

void AXOwnWriteLedger::settle(const AXOwnWriteToken& token)
{
    State& state = *m_state;
    // Only an open write: a token settled before keeps its settled write's expiry running.
    std::optional<OpenWrite> write = state.removeOpenWrite(token);
    if (!write)
        return;
    if (auto timer = state.timers.take(token.id); timer.isValid())
        timer.cancel();
    if (!write->expectation)
        return;
    state.settled[token.key].append(SettledWrite{token.id, write->generation, *write->expectation});
    state.timers.insert(token.id, startExpiry(token, write->grace, Expiry::settledWrite));
}

AXDeferredAttribution AXOwnWriteLedger::attribution(const AXObservedElementKey& key) const
{
    const QList<OpenWrite> open = m_state->open.value(key);
    const QList<SettledWrite> settled = m_state->settled.value(key);
    if (open.isEmpty() && settled.isEmpty())
        return AXWriteAttribution::external;
    QList<AXOwnWriteExpectation> expectations;
    bool openWithoutExpectation = false;
    for (const OpenWrite& write : open) {
        if (write.expectation)
            expectations.append(*write.expectation);
        else
            openWithoutExpectation = true;
    }
    for (const SettledWrite& write : settled)
        expectations.append(write.expectation);
    if (expectations.isEmpty())
        return open.isEmpty() ? AXWriteAttribution::external : AXWriteAttribution::ownWrite;
    // A write that has not said what it leaves behind could have made any change.
    if (openWithoutExpectation)
        return AXWriteAttribution::ownWrite;
    return AXOwnWriteProbe{expectations};
}

void AXOwnWriteLedger::discard(const AXObservedElementKey& key)
{
    State& state = *m_state;
    QList<QUuid> ids;
    for (const OpenWrite& write : state.open.take(key))
        ids.append(write.id);
    for (const SettledWrite& write : state.settled.take(key))
        ids.append(write.id);
    for (const QUuid& id : ids) {
        if (auto timer = state.timers.take(id); timer.isValid())
            timer.cancel();
    }
}

void AXOwnWriteLedger::removeAll()
{
    State& state = *m_state;
    const QHash<QUuid, fdn::TaskHandle<void>> timers = std::exchange(state.timers, {});
    state.open.clear();
    state.settled.clear();
    for (const fdn::TaskHandle<void>& timer : timers)
        timer.cancel();
}

qsizetype AXOwnWriteLedger::openWriteCount() const
{
    qsizetype count = 0;
    for (const QList<OpenWrite>& writes : m_state->open)
        count += writes.size();
    return count;
}

qsizetype AXOwnWriteLedger::settledWriteCount() const
{
    qsizetype count = 0;
    for (const QList<SettledWrite>& writes : m_state->settled)
        count += writes.size();
    return count;
}

fdn::TaskHandle<void> AXOwnWriteLedger::startExpiry(const AXOwnWriteToken& token, fdn::Duration grace, Expiry expiry)
{
    auto body = [state = std::weak_ptr<State>(m_state), clock = &m_clock, token, grace, expiry](std::stop_token stop) {
        return expire(state, *clock, token, grace, expiry, stop);
    };
    return fdn::spawn(m_executor, std::move(body));
}

QCoro::Task<void> AXOwnWriteLedger::expire(std::weak_ptr<State> state, fdn::Clock& clock, AXOwnWriteToken token,
                                           fdn::Duration grace, Expiry expiry, std::stop_token stop)
{
    // Cancelled before it started: the clock may be gone already.
    if (stop.stop_requested())
        co_return;
    try {
        co_await clock.sleepContinuous(grace, stop);
    } catch (const fdn::CancellationError&) {
    }
    if (stop.stop_requested())
        co_return;
    const std::shared_ptr<State> alive = state.lock();
    if (!alive)
        co_return;
    alive->timers.remove(token.id);
    if (expiry == Expiry::openWrite)
        alive->removeOpenWrite(token);
    else
        alive->removeSettledWrite(token);
}

AXObservedValueReader makeObservedValueReader(Platform::Accessibility::AccessibilityBus& bus, AXLaneRegistry& lanes)
{
    return [bus = &bus, lanes = &lanes](qint32 pid, AXObservedElementKey key) {
        return readObservedValue(bus, lanes, pid, std::move(key));
    };
}

} // namespace AccessibilityKit
