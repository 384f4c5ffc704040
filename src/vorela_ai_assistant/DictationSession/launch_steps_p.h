#pragma once
// What the launcher's steps share.

#include "Dictation/dictation_startup_trace.h"

#include "Foundation/task.h"

#include <QString>

#include <memory>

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

} // namespace vorela
