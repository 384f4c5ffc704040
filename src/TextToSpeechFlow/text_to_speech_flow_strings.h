#pragma once
// The module's string table "TextToSpeechFlow_TextToSpeechFlow", compiled into the program and
// read once, on the first lookup; a program built without it stops with
// "unable to find bundle named TextToSpeechFlow_TextToSpeechFlow".

#include <QString>
#include <QStringList>

namespace TextToSpeechFlow {

// The text for `key`, or the key itself when the table lacks it.
QString ttsString(const QString& key);
// The text for `key` with its %1, %2, ... filled from `args`.
QString ttsFormat(const QString& key, const QStringList& args);

} // namespace TextToSpeechFlow
