// The text of a reading as the service counts it: user-perceived characters, the length cap and
// the short chunk description of the logs.
#pragma once

#include "Playback/playback_types.h"

#include <QString>

namespace vorela::playback {

qint64 graphemeCount(const QString& text);
// The first `cap` user-perceived characters, cut back to before the last whitespace among them;
// the whole prefix when there is none. Counts the characters of the text and of what is kept.
QString capText(const QString& text, qint64 cap, qint64& uncutCount, qint64& keptCount);
// "[index:characters ch@offset]".
QString chunkDescription(const TextChunk& chunk);

} // namespace vorela::playback
