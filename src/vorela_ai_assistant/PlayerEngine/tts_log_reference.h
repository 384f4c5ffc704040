// The instant the timed lines of a reading count their milliseconds from: the playback service
// sets it when a play request is accepted; engines and the cloud client write against it.
#pragma once

#include "Foundation/clock.h"

#include <QString>

namespace vorela::speech {

void setTtsLogReferenceTime(fdn::ContinuousInstant instant);
fdn::ContinuousInstant ttsLogReferenceTime();
// "[<tag>+<ms>ms] ", the whole milliseconds since the reference time on `clock`.
QString ttsLogPrefix(const QString& tag, const fdn::Clock& clock = fdn::defaultClock());

} // namespace vorela::speech
