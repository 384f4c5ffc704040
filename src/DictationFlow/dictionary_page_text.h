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
// True when `word` holds something besides spaces and tabs at its ends; line breaks count.
bool dictionaryEditorCanSubmit(const QString& word);

class DictionaryText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int characterLimit READ characterLimit CONSTANT)

public:
    using QObject::QObject;
    int characterLimit() const { return dictionaryCharacterLimit; }

    Q_INVOKABLE QString text(const QString& key) const;
    Q_INVOKABLE QString format(const QString& key, const QStringList& args) const;
    Q_INVOKABLE bool canSubmit(const QString& word) const { return dictionaryEditorCanSubmit(word); }
    Q_INVOKABLE int characterCount(const QString& text) const { return dictionaryCharacterCount(text); }
    Q_INVOKABLE QString limited(const QString& text) const
    {
        return dictionaryCharacterPrefix(text, dictionaryCharacterLimit);
    }
};

} // namespace DictationFlow
