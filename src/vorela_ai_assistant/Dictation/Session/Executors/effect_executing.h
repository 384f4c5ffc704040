#pragma once
// The one operation every session effect executor offers. Main thread; never fails: what goes
// wrong becomes a session event, a session-log entry or telemetry. An effect of a case that is
// not the executor's own changes nothing.

#include "DictationSession/session_values.h"

#include <QCoro/QCoroTask>

namespace vorela {

class EffectExecuting
{
public:
    virtual ~EffectExecuting() = default;
    virtual QCoro::Task<void> execute(SessionEffect effect) = 0;
};

} // namespace vorela
