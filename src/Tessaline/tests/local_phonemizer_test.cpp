#include "Tessaline/local_phonemizer.h"

#include "test_support.h"

#include <QDir>

namespace Tessaline {
namespace {

const char* const lexiconJson = R"({
    "the": {"*": "ðə"},
    "cat": {"*": "kæt"},
    "forty": {"*": "fɔːɹɾi"},
    "two": {"CD": "tuː", "*": "tu"},
    "read": {"NN": "ɹiːd", "VBD": "ɹɛd"},
    "empty": {"*": ""},
    "Dog": {"*": "dɔɡ"},
    "dog": {"unknown": "dɑɡ", "NN": "dɔːɡ"}
})";

class ScriptedEngine : public WordBoundaryPhonemizer
{
public:
    explicit ScriptedEngine(std::shared_ptr<QStringList> seen) : m_seen(std::move(seen)) {}
    WordBoundaryPhonemizerResult phonemizeWithWordBoundaries(const QString& text) override
    {
        m_seen->append(text);
        if (text.contains(QStringLiteral("fail")))
            throw std::runtime_error("engine refused");
        return {QStringLiteral("ɛŋ"), {{0, 1}}, {text}, {{0, static_cast<int>(text.size()) - 1}}, text};
    }

private:
    std::shared_ptr<QStringList> m_seen;
};

class LocalPhonemizerTest : public testing::FrameworkTest
{
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        ASSERT_TRUE(m_bundle.isValid());
        QFile file(m_bundle.filePath(QStringLiteral("gruut_phonemes.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lexiconJson);
        file.close();
        ResourceBundle::setPathForTesting(m_bundle.path());
    }

    static WordBoundaryPhonemizerFactory unavailable()
    {
        return []() -> std::unique_ptr<WordBoundaryPhonemizer> { throw std::runtime_error("no espeak data"); };
    }

    QTemporaryDir m_bundle;
};

TEST_F(LocalPhonemizerTest, FallbackSpeaksKnownWordsWithOneSpaceBetween)
{
    LocalPhonemizer phonemizer(unavailable());
    EXPECT_FALSE(phonemizer.hasEngine());
    EXPECT_EQ(linesContaining(LogType::error, QStringLiteral("LocalPhonemizer: PhonemizerKit unavailable")), 1);

    const PhonemizerOutput output = phonemizer.phonemize(QStringLiteral("The cat."));
    EXPECT_EQ(output.phonemes, QStringLiteral("ðə kæt"));
    EXPECT_EQ(output.words, (QStringList{QStringLiteral("The"), QStringLiteral("cat")}));
    EXPECT_EQ(output.phonemeBoundaries, (std::vector<IntRange>{{0, 2}, {3, 6}}));
    EXPECT_EQ(output.wordBoundaries, (std::vector<IntRange>{{0, 3}, {4, 7}}));
}

TEST_F(LocalPhonemizerTest, FallbackWordChoicesFollowTheLexicon)
{
    struct Case
    {
        QString text;
        QString phonemes;
        QStringList words;
        std::vector<IntRange> wordRanges;
    };
    const Case cases[] = {
        // An unknown word is left out; the others keep their places.
        {QStringLiteral("the zebra cat"),
         QStringLiteral("ðə kæt"),
         {QStringLiteral("the"), QStringLiteral("cat")},
         {{0, 3}, {10, 13}}},
        // A number is spelled out; each spoken part found gives an entry for the digits as written.
        // "two" holds "*", which wins over its "CD" value.
        {QStringLiteral("42 cat"),
         QStringLiteral("fɔːɹɾi tu kæt"),
         {QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("cat")},
         {{0, 2}, {0, 2}, {3, 6}}},
        // No "*": only the key of the word's class counts, and a plain word is no noun or verb.
        {QStringLiteral("read dog"), QStringLiteral("dɑɡ"), {QStringLiteral("dog")}, {{5, 8}}},
        // Lower-cased before the lookup; keys with capitals never match.
        {QStringLiteral("DOG"), QStringLiteral("dɑɡ"), {QStringLiteral("DOG")}, {{0, 3}}},
        // An empty pronunciation leaves the word out rather than give a backwards range.
        {QStringLiteral("empty cat"), QStringLiteral("kæt"), {QStringLiteral("cat")}, {{6, 9}}},
        // Positions count characters: an emoji and an accented letter are one each.
        {QStringLiteral("😀 e\u0301 cat"), QStringLiteral("kæt"), {QStringLiteral("cat")}, {{4, 7}}},
        {QString(), QString(), {}, {}},
    };
    LocalPhonemizer phonemizer(unavailable());
    for (const auto& c : cases) {
        const PhonemizerOutput output = phonemizer.phonemize(c.text);
        EXPECT_EQ(output.phonemes, c.phonemes) << c.text.toStdString();
        EXPECT_EQ(output.words, c.words) << c.text.toStdString();
        EXPECT_EQ(output.wordBoundaries, c.wordRanges) << c.text.toStdString();
        EXPECT_EQ(output.phonemeBoundaries.size(), static_cast<size_t>(output.words.size()));
    }
}

TEST_F(LocalPhonemizerTest, OneTrailingLineFeedGoesPerStep)
{
    auto seen = std::make_shared<QStringList>();
    LocalPhonemizer phonemizer([seen] { return std::make_unique<ScriptedEngine>(seen); });
    ASSERT_TRUE(phonemizer.hasEngine());
    phonemizer.phonemize(QStringLiteral("a\n"));
    phonemizer.phonemize(QStringLiteral("b\n\n"));
    phonemizer.phonemize(QStringList{QStringLiteral("c\n\n")});
    EXPECT_EQ(*seen, (QStringList{QStringLiteral("a"), QStringLiteral("b\n"), QStringLiteral("c")}));
}

TEST_F(LocalPhonemizerTest, EngineFailureFallsBackForThatTextOnly)
{
    auto seen = std::make_shared<QStringList>();
    LocalPhonemizer phonemizer([seen] { return std::make_unique<ScriptedEngine>(seen); });
    const auto outputs = phonemizer.phonemize(QStringList{QStringLiteral("fail the cat"), QStringLiteral("ok")});
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].phonemes, QStringLiteral("ðə kæt"));
    EXPECT_EQ(outputs[1].phonemes, QStringLiteral("ɛŋ"));
    EXPECT_EQ(outputs[1].phonemeBoundaries, (std::vector<IntRange>{{0, 2}}));
    EXPECT_EQ(seen->size(), 2);
    EXPECT_EQ(linesContaining(LogType::error, QStringLiteral("LocalPhonemizer: PhonemizerKit failed on this input")),
              1);
}

TEST_F(LocalPhonemizerTest, MissingOrMalformedLexiconSkipsEveryWord)
{
    struct Case
    {
        QByteArray content; // empty: no file
        QString logged;
    };
    const Case cases[] = {
        {QByteArray(), QStringLiteral("LocalPhonemizer: Bundle resource 'gruut_phonemes.json' not found")},
        {QByteArray(R"({"the": "ðə"})"), QStringLiteral("LocalPhonemizer: Failed to decode phoneme data")},
        {QByteArray(R"({"the": {"*": 3}})"), QStringLiteral("LocalPhonemizer: Failed to decode phoneme data")},
        {QByteArray("not json"), QStringLiteral("LocalPhonemizer: Failed to decode phoneme data")},
    };
    for (const auto& c : cases) {
        QTemporaryDir bundle;
        if (!c.content.isEmpty()) {
            QFile file(bundle.filePath(QStringLiteral("gruut_phonemes.json")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        ResourceBundle::setPathForTesting(bundle.path());
        LocalPhonemizer phonemizer(unavailable());
        const PhonemizerOutput output = phonemizer.phonemize(QStringLiteral("the cat"));
        EXPECT_TRUE(output.phonemes.isEmpty()) << c.content.toStdString();
        EXPECT_TRUE(output.words.isEmpty());
        EXPECT_EQ(linesContaining(LogType::fault, c.logged), 1) << c.content.toStdString();
        m_log->clear();
    }
}

} // namespace
} // namespace Tessaline

namespace Tessaline {
namespace {

#ifdef PHONEMIZERKIT_LEXICON
TEST_F(LocalPhonemizerTest, FallbackSpeaksThroughTheBuiltLexicon)
{
    QFile::remove(m_bundle.filePath(QStringLiteral("gruut_phonemes.json")));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PHONEMIZERKIT_LEXICON), m_bundle.filePath(QStringLiteral("gruut_phonemes.json"))));
    LocalPhonemizer phonemizer(unavailable());
    const QString text = QStringLiteral("The cat sat on 42 mats.");
    const PhonemizerOutput output = phonemizer.phonemize(text);
    EXPECT_EQ(output.words,
              (QStringList{QStringLiteral("The"), QStringLiteral("cat"), QStringLiteral("sat"), QStringLiteral("on"),
                           QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("mats")}));
    const auto cat = phonemizer.lookupPhoneme(QStringLiteral("cat"));
    ASSERT_TRUE(cat && cat->universalValue);
    const IntRange range = output.phonemeBoundaries[1];
    EXPECT_EQ(output.phonemes.mid(range.lowerBound, range.count()), *cat->universalValue);
    EXPECT_EQ(output.wordBoundaries[4], (IntRange{15, 17}));
}
#endif

} // namespace
} // namespace Tessaline
