#pragma once
// Shared pieces of the session tests: fixed identifiers, phase builders and the effect texts
// with freshly made session identifiers written as "NEW".

#include "DictationSession/session_phase.h"

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

namespace vorela::session_testing {

inline SessionID idA()
{
    return SessionID{QUuid(QStringLiteral("aaaaaaaa-1111-4000-8000-000000000001"))};
}
inline SessionID idB()
{
    return SessionID{QUuid(QStringLiteral("bbbbbbbb-2222-4000-8000-000000000002"))};
}
inline SessionID idC()
{
    return SessionID{QUuid(QStringLiteral("cccccccc-3333-4000-8000-000000000003"))};
}

// Every short identifier other than those of idA, idB and idC becomes "NEW".
inline QString withNewIds(QString text)
{
    static const QRegularExpression shortId(QStringLiteral("\\b[0-9A-F]{8}\\b"));
    QString result;
    qsizetype last = 0;
    auto matches = shortId.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        result += text.mid(last, match.capturedStart() - last);
        const QString id = match.captured();
        const bool known = id == QLatin1String("AAAAAAAA") || id == QLatin1String("BBBBBBBB")
            || id == QLatin1String("CCCCCCCC");
        result += known ? id : QStringLiteral("NEW");
        last = match.capturedEnd();
    }
    result += text.mid(last);
    return result;
}

inline QString effectTexts(const std::vector<SessionEffect>& effects)
{
    if (effects.empty())
        return QStringLiteral("none");
    QStringList texts;
    for (const auto& effect : effects)
        texts << effect.description();
    return withNewIds(texts.join(QStringLiteral(", ")));
}

// "phase | effects", or "ignored <reason>" (an ignored result must leave the phase and emit nothing).
inline QString resultText(const SessionPhase& before, const ReducerResult& result)
{
    if (result.ignoredReason) {
        if (!(result.phase == before) || !result.effects.empty())
            return QStringLiteral("ignored, but changed something");
        return QStringLiteral("ignored ") + result.ignoredReason->description();
    }
    return withNewIds(result.phase.description()) + QStringLiteral(" | ") + effectTexts(result.effects);
}

inline SessionPhase starting(SessionID id = idA(), DictationActivationMode mode = DictationActivationMode::hold,
                             std::optional<SessionPhase::PendingStopIntent> intent = std::nullopt)
{
    return SessionPhase::StartupPhase{id, mode, DictationTrigger::hotkey, intent};
}
inline SessionPhase recording(bool processing = true, bool noSignal = false,
                              DictationActivationMode mode = DictationActivationMode::hold)
{
    return SessionPhase::ActivePhase{idA(), mode, DictationTrigger::hotkey, processing, noSignal};
}
inline SessionPhase holdStopPending(bool quickTap = false, bool processing = true, bool noSignal = false)
{
    return SessionPhase::HoldStopPhase{
        idA(), DictationActivationMode::hold, DictationTrigger::hotkey, processing, noSignal, quickTap};
}
inline SessionPhase stopping(bool processing = true, bool transcribeOnly = false)
{
    return SessionPhase::StoppingPhase{idA(),         DictationActivationMode::hold, DictationTrigger::hotkey,
                                       processing,    DictationStopMethod::shortcut, StopContext::clean,
                                       transcribeOnly};
}
inline SessionPhase cancelled(bool processing = true)
{
    return SessionPhase::CancelledPhase{idA(), DictationActivationMode::hold, DictationTrigger::hotkey, processing,
                                        true};
}
inline SessionPhase cleaningUp(std::optional<SessionPhase::PendingStart> pending = std::nullopt,
                               DictationIdleContext terminal = DictationIdleContext::clean())
{
    return SessionPhase::CleaningUpPhase{idA(), terminal, true, false, pending};
}

inline StopOutcomeValue successOutcome(QString text)
{
    StopOutcomeValue outcome;
    outcome.transcriptionOutcome = TranscriptionOutcome::success(std::move(text));
    return outcome;
}

} // namespace vorela::session_testing
