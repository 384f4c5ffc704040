// Trace lines of the cloud speech road, timed against the read-aloud reference the playback
// service sets when a play request starts.
#pragma once

#include <QString>

namespace vorela::speech {

// "[TTS." + area + "+" + whole milliseconds since the reference + "ms] "; an area ending in a
// space ("HTTP ") puts the space before the plus sign.
QString readAloudTracePrefix(const QString& area);

// Characters as a reader counts them (grapheme clusters), for trace lines.
qsizetype characterCount(const QString& text);

} // namespace vorela::speech
