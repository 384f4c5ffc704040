// Which letters make espeak-ng 1.51 switch to another language's translator. Loading that second
// language and switching again makes it read the second language's dictionary after freeing it,
// so callers hand the engine those letters as spaces.
#pragma once

#include <QLatin1String>
#include <QString>

namespace Platform {

// The language espeak-ng switches to for a word with this UTF-16 unit ("el", "ko"); empty when it
// stays with the current voice's.
QLatin1String espeakSwitchLanguage(QChar c);

// The text with every unit that would make a voice of `voiceLanguage` ("en-us", "el") switch
// language replaced by one space; a block the voice's language writes in stays. Same length, so
// positions the engine reports still refer to the caller's text.
QString espeakSafeText(const QString& text, const QString& voiceLanguage);

} // namespace Platform
