#include "PhonemizerKit/pronunciation_lexicon.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace PhonemizerKit {
namespace {

TEST(PronunciationLexiconTest, WordListIsLowerCasedOnceEach)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile list(dir.filePath(QStringLiteral("words")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("Hello\nhello\n\n  World \nAaron's\nnaïve\n");
    list.close();
    EXPECT_EQ(readWordList(list.fileName()),
              (QStringList{QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("aaron's"),
                           QStringLiteral("naïve")}));
    EXPECT_FALSE(readWordList(dir.filePath(QStringLiteral("absent"))).has_value());
}

TEST(PronunciationLexiconTest, EveryWordHoldsItsPhonemesUnderTheUniversalKey)
{
    PhonemizerKit phonemizer;
    const QStringList words{QStringLiteral("hello"), QStringLiteral("one"), QStringLiteral("read")};
    const QJsonDocument json = QJsonDocument::fromJson(
        buildPronunciationLexicon(phonemizer, words, Language::englishUS));
    ASSERT_TRUE(json.isObject());
    const QJsonObject lexicon = json.object();
    EXPECT_EQ(lexicon.keys(), (QStringList{QStringLiteral("hello"), QStringLiteral("one"), QStringLiteral("read")}));
    EXPECT_EQ(lexicon.value(QStringLiteral("hello")).toObject(),
              (QJsonObject{{QStringLiteral("*"), QString::fromUtf8("həlˈoʊ")}}));
    EXPECT_EQ(lexicon.value(QStringLiteral("one")).toObject().value(QStringLiteral("*")).toString(),
              QString::fromUtf8("wˈʌn"));
}

} // namespace
} // namespace PhonemizerKit
