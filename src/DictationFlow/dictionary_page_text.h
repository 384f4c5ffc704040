#pragma once
// What the dictionary page's QML needs beside its view model: the module's texts with their
// arguments, the editor's submit test and the 30-character limit in user-perceived characters.
// `DictionaryText` in QML. Pure; main thread only because QML calls it there.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace DictationFlow {

// Typed words, enabled replacements and the search text hold at most this many graphemes.
inline constexpr int dictionaryCharacterLimit = 30;

// Grapheme clusters in `text`.
int dictionaryCharacterCount(const QString& text);
// The first `count` grapheme clusters of `text`.
QString dictionaryCharacterPrefix(const QString& text, int count);
bool dictionaryEntryIsTooLong(const QString& word, const QString& replacement, bool replacementEnabled);
// True when `word` holds something besides spaces and tabs at its ends; line breaks count.
bool dictionaryEditorCanSubmit(const QString& word);

class DictionaryText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString text(const QString& key) const;
    Q_INVOKABLE QString format(const QString& key, const QStringList& args) const;
    Q_INVOKABLE bool canSubmit(const QString& word) const { return dictionaryEditorCanSubmit(word); }
    Q_INVOKABLE int characterCount(const QString& text) const { return dictionaryCharacterCount(text); }
    // Whether a normalised word, or a normalised replacement that is used, is over the limit.
    Q_INVOKABLE bool isTooLong(const QString& word, const QString& replacement, bool replacementEnabled) const
    {
        return dictionaryEntryIsTooLong(word, replacement, replacementEnabled);
    }
    // The too-long alert's title, naming the limit.
    Q_INVOKABLE QString tooLongTitle() const;
    // The view model's cleaning of typed words: one blank between words, none at the ends.
    Q_INVOKABLE QString normalized(const QString& text) const;
    Q_INVOKABLE QString limited(const QString& text) const
    {
        return dictionaryCharacterPrefix(text, dictionaryCharacterLimit);
    }
};

} // namespace DictationFlow
