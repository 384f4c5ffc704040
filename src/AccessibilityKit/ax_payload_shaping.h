// The text functions of the write path: shaping a payload for the field it goes into (line
// breaks flattened to spaces, or trailing ones dropped), and finding where a written text ended
// up, as the occurrence nearest to where it was expected. Pure; any thread.
#pragma once

#include "AccessibilityKit/ax_app_family.h"

#include <QString>

#include <optional>

namespace AccessibilityKit {

// LF, VT, FF, CR (CR LF counts once), NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isLineBreak(QChar c);

// Leading and trailing breaks vanish; a run of breaks between other characters becomes one
// space, or nothing after a space. Without a break the text itself comes back.
QString flattenedLineBreaks(const QString& text);
QString trimmingTrailingLineBreaks(const QString& text);
// The payload as a field of that policy takes it.
QString shapedPayload(const QString& text, AXNewlinePastePolicy policy);

// The UTF-16 location of the occurrence of `needle` in `text` nearest to `anchor`, a tie going
// to the earlier one. The search stays within `radius` units before the anchor and the needle's
// length plus `radius` after it, unless `searchWholeText` or a negative radius asks for all of
// the text. Matches are exact (case-sensitive, unit by unit).
std::optional<qint64> nearestOccurrence(const QString& needle, const QString& text, qint64 anchor, qint64 radius,
                                        bool searchWholeText);

} // namespace AccessibilityKit
