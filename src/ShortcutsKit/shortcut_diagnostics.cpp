#include "ShortcutsKit/shortcut_diagnostics.h"

#include <vector>

namespace ShortcutsKit {

ShortcutLogCategory category(ShortcutDiagnosticIncident incident)
{
    switch (incident) {
    case ShortcutDiagnosticIncident::accessibilityRevoked:
        return ShortcutLogCategory::lifecycle;
    case ShortcutDiagnosticIncident::recordingTapCreationFailed:
    case ShortcutDiagnosticIncident::tapCreationFailed:
    case ShortcutDiagnosticIncident::tapRecoveryFailed:
    case ShortcutDiagnosticIncident::tapRecoverySucceeded:
        return ShortcutLogCategory::eventTap;
    case ShortcutDiagnosticIncident::anomalousHoldDuration:
    case ShortcutDiagnosticIncident::deliveryWedge:
    case ShortcutDiagnosticIncident::deliveryWedgePersistent:
    case ShortcutDiagnosticIncident::orphanedTapRebuild:
    case ShortcutDiagnosticIncident::phantomHeldKeyReaped:
    case ShortcutDiagnosticIncident::secureInputBlocked:
    case ShortcutDiagnosticIncident::staleModifierRecovered:
        break;
    }
    return ShortcutLogCategory::health;
}

namespace {

ShortcutLogLine orphanKeyUpSummary(std::int64_t count)
{
    return {ShortcutLogCategory::gesture,
            QStringLiteral("orphan key-up summary"),
            {{QStringLiteral("count"), QString::number(count)}}};
}

struct ClassifiedLine
{
    ShortcutLogCategory category;
    const char* message;
    // For the metadata-dependent rows: the "reason" the line must carry.
    std::optional<ShortcutTapDisableReason> metadataReason;
    ShortcutDiagnosticEvent event;
};

const std::vector<ClassifiedLine>& classifiedLines()
{
    using C = ShortcutLogCategory;
    using I = ShortcutDiagnosticIncident;
    using E = ShortcutDiagnosticEvent;
    using R = ShortcutTapDisableReason;
    static const std::vector<ClassifiedLine> lines = {
        {C::eventTap, "tapDisabledByTimeout", std::nullopt, E::tapDisabled(R::timeout)},
        {C::eventTap, "flagsChanged tap disabled", R::timeout, E::tapDisabled(R::timeout)},
        {C::eventTap, "tapDisabledByUserInput", std::nullopt, E::tapDisabled(R::userInput)},
        {C::eventTap, "flagsChanged tap disabled", R::userInput, E::tapDisabled(R::userInput)},
        {C::eventTap, "DIAG tapCreate FAILED \u2014 likely missing Accessibility permission", std::nullopt,
         E::incident(I::tapCreationFailed)},
        {C::gesture, "orphan keyUp \u2014 no matching keyDown", std::nullopt, E::orphanKeyUp()},
        {C::health, "anomalous hold duration", std::nullopt, E::incident(I::anomalousHoldDuration)},
        {C::health, "delivery wedge \u2014 recreating", std::nullopt, E::incident(I::deliveryWedge)},
        {C::health, "delivery wedge persistent \u2014 slow retry", std::nullopt,
         E::incident(I::deliveryWedgePersistent)},
        {C::health, "orphaned tap - attempting rebuild", std::nullopt, E::incident(I::orphanedTapRebuild)},
        {C::health, "phantom held key reaped", std::nullopt, E::incident(I::phantomHeldKeyReaped)},
        {C::health, "secure input blocking shortcuts", std::nullopt, E::incident(I::secureInputBlocked)},
        {C::health, "stale modifier release synthesized", std::nullopt, E::incident(I::staleModifierRecovered)},
        {C::health, "tap re-enabled", std::nullopt, E::incident(I::tapRecoverySucceeded)},
        {C::health, "tap re-enable FAILED \u2014 recreating", std::nullopt, E::incident(I::tapRecoveryFailed)},
        {C::health, "tap repeatedly disabled \u2014 recreating", std::nullopt, E::incident(I::tapRecoveryFailed)},
        {C::health, "shortcut veto cap exceeded \u2014 recreating", std::nullopt, E::incident(I::tapRecoveryFailed)},
        {C::health, "tap silent failure \u2014 recreating", std::nullopt, E::incident(I::tapRecoveryFailed)},
        {C::lifecycle, "ax revoked \u2014 tearing down", std::nullopt, E::incident(I::accessibilityRevoked)},
    };
    return lines;
}

std::mutex& recorderSinkLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ShortcutLogging>& recorderSinkStorage()
{
    static std::shared_ptr<ShortcutLogging> sink;
    return sink;
}

} // namespace

std::optional<ShortcutLogLine> logLine(const ShortcutDiagnosticEvent& event)
{
    switch (event.kind()) {
    case ShortcutDiagnosticEvent::Kind::tapDisabled:
        return ShortcutLogLine{ShortcutLogCategory::eventTap,
                               QStringLiteral("tap disabled"),
                               {{QStringLiteral("reason"), fdn::rawValue(*event.reason())}}};
    case ShortcutDiagnosticEvent::Kind::incident: {
        const auto incident = *event.incidentValue();
        return ShortcutLogLine{category(incident), fdn::rawValue(incident), {}};
    }
    case ShortcutDiagnosticEvent::Kind::orphanKeyUp:
        return orphanKeyUpSummary(1);
    case ShortcutDiagnosticEvent::Kind::routineRecorderInput:
        break;
    }
    return std::nullopt;
}

void ShortcutLogging::record(const ShortcutDiagnosticEvent& event)
{
    if (const auto line = logLine(event))
        log(line->category, line->message, line->metadata);
}

ShortcutDiagnostics::ShortcutDiagnostics(std::shared_ptr<ShortcutLogging> sink) : m_sink(std::move(sink)) {}

void ShortcutDiagnostics::record(const ShortcutDiagnosticEvent& event)
{
    std::optional<ShortcutLogLine> line;
    {
        std::lock_guard lock(m_lock);
        m_state.counters.offered += 1;
        switch (event.kind()) {
        case ShortcutDiagnosticEvent::Kind::tapDisabled:
        case ShortcutDiagnosticEvent::Kind::incident:
            m_state.counters.persisted += 1;
            line = logLine(event);
            break;
        case ShortcutDiagnosticEvent::Kind::routineRecorderInput:
            m_state.counters.dropped += 1;
            break;
        case ShortcutDiagnosticEvent::Kind::orphanKeyUp:
            m_state.orphanKeyUpCount += 1;
            m_state.counters.coalesced += 1;
            break;
        }
    }
    if (line && m_sink)
        m_sink->log(line->category, line->message, line->metadata);
}

std::optional<ShortcutDiagnosticEvent> ShortcutDiagnostics::classify(ShortcutLogCategory category,
                                                                     const QString& message,
                                                                     const ShortcutLogMetadata& metadata)
{
    for (const ClassifiedLine& row : classifiedLines()) {
        if (row.category != category || message != QString::fromUtf8(row.message))
            continue;
        if (row.metadataReason) {
            const auto reason = metadata.find(QStringLiteral("reason"));
            if (reason == metadata.end() || reason->second != fdn::rawValue(*row.metadataReason))
                continue;
        }
        return row.event;
    }
    return std::nullopt;
}

void ShortcutDiagnostics::log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata)
{
    if (const auto event = classify(category, message, metadata)) {
        record(*event);
        return;
    }
    std::lock_guard lock(m_lock);
    m_state.counters.offered += 1;
    m_state.counters.dropped += 1;
}

void ShortcutDiagnostics::flushOrphanKeyUps()
{
    std::int64_t count = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_state.orphanKeyUpCount < 1)
            return;
        count = m_state.orphanKeyUpCount;
        m_state.counters.persisted += 1;
        m_state.orphanKeyUpCount = 0;
    }
    const ShortcutLogLine line = orphanKeyUpSummary(count);
    if (m_sink)
        m_sink->log(line.category, line.message, line.metadata);
}

ShortcutDiagnosticsCounters ShortcutDiagnostics::countersSnapshot() const
{
    std::lock_guard lock(m_lock);
    return m_state.counters;
}

std::shared_ptr<ShortcutLogging> ShortcutRecorderDiagnostics::sink()
{
    std::lock_guard lock(recorderSinkLock());
    return recorderSinkStorage();
}

void ShortcutRecorderDiagnostics::setSink(std::shared_ptr<ShortcutLogging> sink)
{
    std::lock_guard lock(recorderSinkLock());
    recorderSinkStorage() = std::move(sink);
}

} // namespace ShortcutsKit
