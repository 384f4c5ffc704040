#pragma once
// What the launcher's steps share.

#include "DictationSession/dictation_startup_trace.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <stop_token>

namespace vorela {

class DictationSessionManaging;

// A trace span around one step that ends with the step, also when it throws.
class TraceSpan
{
public:
    TraceSpan(std::shared_ptr<DictationStartupTrace> trace, QString label)
        : m_trace(std::move(trace))
        , m_label(std::move(label))
    {
        if (m_trace)
            m_trace->beginSpan(m_label);
    }
    ~TraceSpan()
    {
        if (m_trace)
            m_trace->endSpan(m_label);
    }
    TraceSpan(const TraceSpan&) = delete;
    TraceSpan& operator=(const TraceSpan&) = delete;

private:
    std::shared_ptr<DictationStartupTrace> m_trace;
    QString m_label;
};

// A manager that a step made after the launch stopped waiting for it is cancelled on arrival.
void cancelWhenItArrives(const fdn::TaskHandle<std::shared_ptr<DictationSessionManaging>>& made);

// The manager `made` gives within `budget`; when the launch stops waiting for it first (budget,
// cancellation, or its own error) whatever it still gives is cancelled on arrival.
QCoro::Task<std::shared_ptr<DictationSessionManaging>> awaitManager(
    fdn::TaskHandle<std::shared_ptr<DictationSessionManaging>> made, fdn::Duration budget, std::stop_token token,
    QString step, fdn::Clock& clock);

} // namespace vorela
