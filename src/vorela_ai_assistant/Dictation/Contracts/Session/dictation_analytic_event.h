#pragma once
// The dictation analytics events come from the dictation module's one catalogue.

#include "DictationFlow/dictation_analytics_events.h"

namespace vorela {

using DictationFlow::DictationAnalyticEvent;
using DictationFlow::eventName;

// The snake-case name as declared ("dictation_started").
inline QString rawName(DictationAnalyticEvent event)
{
    return DictationFlow::rawValue(event);
}

} // namespace vorela
