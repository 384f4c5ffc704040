#include "PhonemizerKit/phonemizer_internals.h"
#include "PhonemizerKit/phonemizer_kit.h"
#include "Platform/Espeak/espeak_engine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace PhonemizerKit {
namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Every boundary lies inside what it refers to and the lists agree in length.
void expectInside(const WordBoundaryPhonemizerResult& r, const std::string& name)
{
    ASSERT_EQ(r.words.size(), r.wordBoundaries.size()) << name;
    ASSERT_EQ(r.words.size(), r.phonemeWordBoundaries.size()) << name;
    const int phonemes = detail::scalarCount(r.phonemes);
    for (qsizetype i = 0; i < r.words.size(); ++i) {
        const Boundary& w = r.wordBoundaries[i];
        EXPECT_TRUE(0 <= w[0] && w[0] <= w[1] && w[1] < r.originalText.size()) << name << " word " << i;
        const Boundary& p = r.phonemeWordBoundaries[i];
        if (phonemes == 0)
            EXPECT_EQ(p, (Boundary{-1, -1})) << name << " word " << i;
        else
            EXPECT_TRUE(0 <= p[0] && p[0] <= p[1] && p[1] < phonemes) << name << " word " << i;
    }
}

TEST(PhonemizerKitTest, SpeaksWordsWithPunctuationAttached)
{
    PhonemizerKit kit;
    struct Case
    {
        const char* text;
        const char* phonemes;
        QStringList words;
        QList<Boundary> wordBoundaries;
        QList<Boundary> phonemeWordBoundaries;
    };
    const Case cases[] = {
        {"Hello, world.", "həlˈoʊ, wˈɜːld.", {"Hello", "world"}, {{0, 4}, {7, 11}}, {{0, 6}, {8, 14}}},
        // Marks after empty segments stand alone; a mark belongs to the token before it.
        {"Go!!", "ɡˈoʊ! !", {"Go"}, {{0, 1}}, {{0, 4}}},
        {"   ", "", {}, {}, {}},
        {"", "", {}, {}, {}},
    };
    for (const Case& c : cases) {
        const WordBoundaryPhonemizerResult r = kit.phonemizeWithWordBoundaries(text(c.text), Language::englishUS);
        EXPECT_EQ(r.phonemes, text(c.phonemes)) << c.text;
        EXPECT_EQ(r.words, c.words) << c.text;
        EXPECT_EQ(r.wordBoundaries, c.wordBoundaries) << c.text;
        EXPECT_EQ(r.phonemeWordBoundaries, c.phonemeWordBoundaries) << c.text;
    }
}

TEST(PhonemizerKitTest, WordsEspeakMergesShareTheirToken)
{
    PhonemizerKit kit;
    const WordBoundaryPhonemizerResult r = kit.phonemizeWithWordBoundaries(text("He sat on the mat."),
                                                                           Language::englishUS);
    ASSERT_EQ(r.phonemes, text("hiː sˈæt ɔnðə mˈæt."));
    // "ɔnðə" is 9..12: both words end there, "the" starts where its own phonemes would.
    EXPECT_EQ(r.phonemeWordBoundaries, (QList<Boundary>{{0, 2}, {4, 7}, {9, 12}, {11, 12}, {14, 18}}));
}

TEST(PhonemizerKitTest, TheNormalizerSpeaksNumbersAndKeepsTheCallersWords)
{
    PhonemizerKit kit;
    const QString input = text("I paid $5 today");
    const WordBoundaryPhonemizerResult r = kit.phonemizeWithWordBoundaries(input, Language::englishUS, true);
    EXPECT_EQ(r.phonemes, text("aɪ pˈeɪd fˈaɪv dˈɑːlɚz tədˈeɪ"));
    EXPECT_EQ(r.originalText, input);
    EXPECT_EQ(r.words, (QStringList{"I", "paid", "$5", "today"}));
    EXPECT_EQ(r.wordBoundaries, (QList<Boundary>{{0, 0}, {2, 5}, {7, 8}, {10, 14}}));
    // "$5" is spoken by "fˈaɪv dˈɑːlɚz" as a whole.
    EXPECT_EQ(r.phonemeWordBoundaries[2], (Boundary{9, 21}));
    EXPECT_EQ(r.phonemeWordBoundaries[3], (Boundary{23, 27}));

    // A decimal point does not cut, the final stop does.
    const WordBoundaryPhonemizerResult pi = kit.phonemizeWithWordBoundaries(text("Pi is 3.14 exactly."),
                                                                            Language::englishUS, true);
    EXPECT_EQ(pi.words, (QStringList{"Pi", "is", "3.14", "exactly"}));
    EXPECT_TRUE(pi.phonemes.endsWith(text("ɛɡzˈæktli.")));
    EXPECT_EQ(pi.phonemes.count(u'.'), 1);

    // Without the normalizer the words count in the punctuation-normalized text.
    const WordBoundaryPhonemizerResult plain = kit.phonemizeWithWordBoundaries(text("“Yes” (she said)"),
                                                                               Language::englishUS);
    EXPECT_EQ(plain.originalText, text(" Yes ,she said,"));
    EXPECT_EQ(plain.wordBoundaries.value(0), (Boundary{1, 3}));
}

TEST(PhonemizerKitTest, HostileTextNeverBreaksTheBoundaries)
{
    PhonemizerKit kit;
    QString longText;
    while (longText.size() < 100 * 1024)
        longText += QStringLiteral("and the words go on without a stop ");
    QString thousandNumbers;
    for (int i = 0; i < 1000; ++i)
        thousandNumbers += QString::number(i * 37) + u' ';
    const struct
    {
        const char* name;
        QString text;
    } cases[] = {
        {"lone surrogates",
         QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b ") + QChar(0xDC00) + QStringLiteral(" c")},
        {"NUL", QStringLiteral("before") + QChar(0) + QStringLiteral("after words")},
        {"100 KB without a full stop", longText},
        {"only punctuation", text("?!.,;:()[]{}…—\"'")},
        {"emoji", text("I 😀 love 👍🏽 pizza 🍕!")},
        {"right to left", text("שלום עולם مرحبا بالعالم and hello")},
        {"25-digit number", text("It costs 1234567890123456789012345 dollars.")},
        {"a thousand numbers", thousandNumbers},
        {"deep quotes", text("\"'“‘«\"'“‘«quoted»’”'\"»’”'\" words")},
        // A letter espeak-ng cannot read, then Armenian: it used to read freed memory there.
        {"Tifinagh then Armenian", text("ⴳԴ")},
        {"Runic then Armenian after a word", text("x ᚠԲ")},
        {"an apostrophe between the scripts", text("ⴳ'Դ")},
        {"Gujarati two-circle nukta", text("a \u0AFF")},
        {"Malayalam candrabindu", text("\u0D01")},
        {"a Malayalam mark after a Latin letter", text("a\u0D00")},
        {"a Hangul jamo alone", text("\u11FF")},
        // Amounts, NULs and bytes that are no UTF-8 before "@61": the word's range came out reversed.
        {"an at sign after amounts and NULs",
         QString::fromUtf8(QByteArray("Pay $1,250.50 to $1,250.50 to *\x01\x00\x00"
                                      "6an\xff\xfe"
                                      "a\xf0\x9f\x98\x80 cae\x00"
                                      "61l\xd0  *an\xff\xfe"
                                      "a\xf0\x9f\x98\x80 cae@61l\xd0 55-23",
                                      80))},
    };
    for (const auto& c : cases) {
        for (bool useNormalizer : {false, true}) {
            const WordBoundaryPhonemizerResult r = kit.phonemizeWithWordBoundaries(c.text, Language::englishUS,
                                                                                   useNormalizer);
            expectInside(r, std::string(c.name) + (useNormalizer ? " normalized" : ""));
        }
    }
    // The engine still answers normally afterwards.
    EXPECT_EQ(kit.phonemizeWithWordBoundaries(text("Hello, world."), Language::englishUS).phonemes,
              text("həlˈoʊ, wˈɜːld."));
}

TEST(PhonemizerKitTest, WordsOfAScriptTheEnglishVoiceSkipsKeepTheirPlaces)
{
    PhonemizerKit kit;
    const WordBoundaryPhonemizerResult r = kit.phonemizeWithWordBoundaries(text("read 한국어 aloud"),
                                                                           Language::englishUS);
    EXPECT_EQ(r.words, (QStringList{text("read"), text("한국어"), text("aloud")}));
    EXPECT_EQ(r.wordBoundaries, (QList<Boundary>{{0, 3}, {5, 7}, {9, 13}}));
    EXPECT_EQ(r.phonemes, kit.phonemizeWithWordBoundaries(text("read aloud"), Language::englishUS).phonemes);
}

TEST(PhonemizerKitTest, MissingDataFailsToInitializeAndTheProcessGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("espeak-ng-data"))}) {
        try {
            PhonemizerKit kit(path);
            ADD_FAILURE() << "started on " << path.toStdString();
        } catch (const PhonemizerError& error) {
            EXPECT_EQ(error.kind(), PhonemizerError::Kind::initializationFailed);
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Failed to initialize phonemizer"));
        }
    }
    PhonemizerKit kit;
    EXPECT_FALSE(kit.phonemizeWithWordBoundaries(text("still here"), Language::englishUS).phonemes.isEmpty());
}

TEST(PhonemizerKitTest, DataPathNamesTheFolderHoldingTheData)
{
    const QString data = [] {
        auto engine = Platform::EspeakEngine::acquire();
        return engine ? engine->dataFolder() : QString();
    }();
    ASSERT_FALSE(data.isEmpty());
    const QString parent = QFileInfo(data).path();
    EXPECT_EQ(PhonemizerKit(data).espeakDataPath(), parent); // ends in espeak-ng-data, or holds phondata
    EXPECT_EQ(PhonemizerKit(parent).espeakDataPath(), parent);
    EXPECT_EQ(PhonemizerKit().espeakDataPath(), data); // no bundle here: the installed data
}

TEST(PhonemizerKitTest, NorwegianHasNoVoice)
{
    PhonemizerKit kit;
    try {
        kit.phonemizeWithWordBoundaries(text("hei"), Language::norwegian);
        ADD_FAILURE() << "norwegian was phonemized";
    } catch (const PhonemizerError& error) {
        EXPECT_EQ(error.kind(), PhonemizerError::Kind::invalidLanguage);
        EXPECT_EQ(error.payload(), QStringLiteral("no"));
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Invalid or unsupported language: no"));
    }
    // An empty text selects no voice and so does not fail.
    EXPECT_EQ(kit.phonemizeWithWordBoundaries(QString(), Language::norwegian), WordBoundaryPhonemizerResult{});
    EXPECT_EQ(kit.phonemizeWithWordBoundaries(text("hello"), Language::englishUS).phonemes, text("həlˈoʊ"));
}

TEST(PhonemizerKitTest, ReleasingOneInstanceKeepsTheOtherWorking)
{
    auto first = std::make_unique<PhonemizerKit>();
    PhonemizerKit second;
    EXPECT_EQ(first->phonemizeWithWordBoundaries(text("one"), Language::englishUS).phonemes, text("wˈʌn"));
    first.reset();
    EXPECT_EQ(second.phonemizeWithWordBoundaries(text("two"), Language::englishUS).phonemes, text("tˈuː"));
}

TEST(PhonemizerKitTest, WordsAreCachedPerLanguage)
{
    PhonemizerKit kit;
    kit.phonemizeWithWordBoundaries(text("Hello"), Language::englishUS);
    const int calls = kit.engineWordCalls();
    kit.phonemizeWithWordBoundaries(text("HELLO"), Language::englishUS);
    EXPECT_EQ(kit.engineWordCalls(), calls);
    kit.phonemizeWithWordBoundaries(text("hello"), Language::english);
    EXPECT_EQ(kit.engineWordCalls(), calls + 1);
}

TEST(PhonemizerKitTest, LanguagesAreEspeakVoiceNames)
{
    EXPECT_EQ(PhonemizerKit::supportedLanguages().size(), 16);
    EXPECT_EQ(PhonemizerKit::supportedLanguages().front(), Language::english);
    EXPECT_EQ(PhonemizerKit::supportedLanguages().back(), Language::finnish);
    EXPECT_EQ(displayName(Language::englishGB), QStringLiteral("English (UK)"));
    const struct
    {
        const char* code;
        bool supported;
    } cases[] = {{"en-GB-x-rp", true}, {"en-us", true}, {"no", true}, {"en-gb", false}, {"EN", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PhonemizerKit::isLanguageSupported(QString::fromLatin1(c.code)), c.supported) << c.code;
    EXPECT_EQ(languageFromRawValue(QStringLiteral("fi")), Language::finnish);
    EXPECT_EQ(rawValue(Language::englishGB), QStringLiteral("en-GB-x-rp"));
}

} // namespace
} // namespace PhonemizerKit
