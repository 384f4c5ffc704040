#pragma once

// The rewrite the local stand-in gives every writing mode: what a spelling dictionary and three
// plain rules correct (sentence capitals, a word written twice, spaces around punctuation), and
// nothing more. No rewriting, no translation.

#include <QByteArray>
#include <QString>

#include <memory>

class Hunspell;

namespace Platform::ServiceFakes::LocalServices {

class LocalCorrector
{
public:
    // Spelling is left alone when the dictionary's two files cannot be read.
    LocalCorrector(const QString& affixPath, const QString& dictionaryPath);
    ~LocalCorrector();
    LocalCorrector(const LocalCorrector&) = delete;
    LocalCorrector& operator=(const LocalCorrector&) = delete;

    // The installed en_US dictionary ("/usr/share/hunspell/en_US").
    static std::unique_ptr<LocalCorrector> withInstalledDictionary();

    bool spells() const { return m_dictionary != nullptr; }
    // Not safe from two threads at once.
    QString corrected(const QString& text) const;

private:
    QString spelled(const QString& text) const;

    std::unique_ptr<Hunspell> m_dictionary;
};

struct TransformAnswer
{
    int status = 200;
    QByteArray body;
};

// The rewrite service's answer to one request body: 200 with {"text", "verdict"}, or 400 with a
// "detail" when the body is not a request.
TransformAnswer answerTransform(const LocalCorrector& corrector, const QByteArray& requestBody);

} // namespace Platform::ServiceFakes::LocalServices
