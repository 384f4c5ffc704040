#include "Platform/Espeak/espeak_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace Platform {
namespace {

// The engine takes the English voice and phonemizes the text.
void expectSpeaks(EspeakEngine& engine, const QString& text)
{
    auto session = engine.lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    EXPECT_FALSE(session.phonemeClauses(text).isEmpty()) << text.toStdString();
}

TEST(EspeakEngineTest, StartsOnInstalledDataAndSpeaksClauseByClause)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->sampleRate(), 22050);
    for (const QString& name : EspeakEngine::requiredDataFiles())
        EXPECT_TRUE(QFile::exists(QDir(engine->dataFolder()).filePath(name))) << name.toStdString();

    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    const QStringList clauses = session.phonemeClauses(QStringLiteral("Hello world. How are you?"));
    ASSERT_EQ(clauses.size(), 2);
    EXPECT_EQ(clauses[0], QStringLiteral("həlˈoʊ wˈɜːld"));
    EXPECT_EQ(session.firstClausePhonemes(QStringLiteral("Hello world. How are you?")), clauses[0]);
    EXPECT_FALSE(session.setVoice("no"));
}

TEST(EspeakEngineTest, AFirstClauseLeavesNothingBehindForTheNextText)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    EXPECT_EQ(session.firstClausePhonemes(QStringLiteral("Hello world. How are you?")),
              QStringLiteral("həlˈoʊ wˈɜːld"));
    EXPECT_EQ(session.phonemeClauses(QStringLiteral("good morning")), QStringList{QStringLiteral("ɡˈʊd mˈɔːɹnɪŋ")});
    EXPECT_EQ(session.firstClausePhonemes(QStringLiteral("good morning")), QStringLiteral("ɡˈʊd mˈɔːɹnɪŋ"));
}

TEST(EspeakEngineTest, RefusesFoldersWithoutEngineDataAndTheProcessGoesOn)
{
    QTemporaryDir empty;
    QTemporaryDir garbage;
    ASSERT_TRUE(empty.isValid() && garbage.isValid());
    // Files of the right names with nothing usable in them.
    for (const QString& name : EspeakEngine::requiredDataFiles()) {
        QFile file(garbage.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not engine data");
    }
    const int before = EspeakEngine::userCount();
    EXPECT_EQ(EspeakEngine::acquire(empty.path()), nullptr);
    EXPECT_EQ(EspeakEngine::acquire(empty.filePath(QStringLiteral("absent"))), nullptr);
    EXPECT_EQ(EspeakEngine::acquire(garbage.path()), nullptr);
    EXPECT_EQ(EspeakEngine::userCount(), before);

    // A refusal leaves the engine startable.
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    expectSpeaks(*engine, QStringLiteral("still here"));
}

TEST(EspeakEngineTest, ReleasingOneUserKeepsTheEngineOfTheOther)
{
    auto first = EspeakEngine::acquire();
    auto second = EspeakEngine::acquire();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(EspeakEngine::userCount(), 2);
    first.reset();
    EXPECT_EQ(EspeakEngine::userCount(), 1);
    {
        auto session = second->lock();
        ASSERT_TRUE(session.setVoice("en-us"));
        EXPECT_EQ(session.phonemeClauses(QStringLiteral("good morning")).value(0), QStringLiteral("ɡˈʊd mˈɔːɹnɪŋ"));
    }
    second.reset();
    EXPECT_EQ(EspeakEngine::userCount(), 0);

    // A user after the last release finds a working engine.
    auto third = EspeakEngine::acquire();
    ASSERT_NE(third, nullptr);
    expectSpeaks(*third, QStringLiteral("again"));
}

TEST(EspeakEngineTest, ARunningEngineKeepsItsDataFolder)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    // Another complete-looking folder cannot be served by the one engine.
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    for (const QString& name : EspeakEngine::requiredDataFiles())
        ASSERT_TRUE(QFile::link(QDir(engine->dataFolder()).filePath(name), other.filePath(name)));
    EXPECT_EQ(EspeakEngine::acquire(other.path()), nullptr);
    // The same folder, named by its parent, is shared.
    QDir parent(engine->dataFolder());
    ASSERT_TRUE(parent.cdUp());
    auto same = EspeakEngine::acquire(parent.path());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->dataFolder(), engine->dataFolder());

    expectSpeaks(*engine, QStringLiteral("still the same data"));
}

TEST(EspeakEngineTest, SynthesizesIntoABufferWithOneEventPerWord)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    const QString text = QStringLiteral("Hello brave new world");
    const EspeakEngine::Synthesis speech = session.synthesize(text);

    EXPECT_EQ(speech.sampleRate, 22050);
    // Half a second at least for four words.
    EXPECT_GT(speech.samples.size(), size_t(22050 / 2));
    ASSERT_EQ(speech.words.size(), 4u);
    const int starts[] = {0, 6, 12, 16};
    const int lengths[] = {5, 5, 3, 5};
    std::int64_t previous = -1;
    for (size_t i = 0; i < speech.words.size(); ++i) {
        const EspeakEngine::WordEvent& word = speech.words[i];
        EXPECT_EQ(word.textPosition, starts[i]) << i;
        EXPECT_EQ(word.length, lengths[i]) << i;
        EXPECT_GT(word.sampleOffset, previous) << i;
        EXPECT_LT(word.sampleOffset, std::int64_t(speech.samples.size())) << i;
        previous = word.sampleOffset;
    }
}

TEST(EspeakEngineTest, ListsVoicesBestMatchFirstAndNoneForAnUnknownLanguage)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();

    const auto american = session.voices(QStringLiteral("en-US"));
    ASSERT_FALSE(american.empty());
    EXPECT_EQ(american.front().identifier, QStringLiteral("gmw/en-US"));
    ASSERT_FALSE(american.front().languages.isEmpty());
    EXPECT_EQ(american.front().languages.front(), QStringLiteral("en-us"));
    EXPECT_FALSE(american.front().name.isEmpty());

    const auto all = session.voices();
    EXPECT_GT(all.size(), american.size());
    EXPECT_TRUE(session.voices(QStringLiteral("xx-zz")).empty());
    // Listing leaves the current voice alone.
    ASSERT_TRUE(session.setVoice("en-us"));
    EXPECT_FALSE(session.phonemeClauses(QStringLiteral("Hello")).isEmpty());
}

struct Pieces
{
    std::vector<std::int16_t> samples;
    std::vector<EspeakEngine::WordEvent> words;
    int calls = 0;
};

EspeakEngine::PieceSink collectInto(Pieces& out, int stopAfterCalls = -1)
{
    return [&out, stopAfterCalls](const std::int16_t* samples, size_t count,
                                  const std::vector<EspeakEngine::WordEvent>& words) {
        out.samples.insert(out.samples.end(), samples, samples + count);
        out.words.insert(out.words.end(), words.begin(), words.end());
        return ++out.calls != stopAfterCalls;
    };
}

TEST(EspeakEngineTest, SynthesizesPieceByPieceAsTheWholeBufferWould)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    const QString text = QStringLiteral("Hello brave new world. And good morning to everyone here.");
    const EspeakEngine::Synthesis whole = session.synthesize(text);
    Pieces pieces;
    ASSERT_EQ(session.synthesize(text, 175, collectInto(pieces)), EspeakEngine::PiecewiseResult::Completed);
    EXPECT_GT(pieces.calls, 1);
    // The engine's voice source has a little randomness: two runs differ by a few samples.
    EXPECT_NEAR(double(pieces.samples.size()), double(whole.samples.size()), whole.samples.size() * 0.01);
    ASSERT_EQ(pieces.words.size(), whole.words.size());
    for (size_t i = 0; i < whole.words.size(); ++i) {
        EXPECT_EQ(pieces.words[i].textPosition, whole.words[i].textPosition) << i;
        EXPECT_NEAR(double(pieces.words[i].sampleOffset), double(whole.words[i].sampleOffset), 220) << i;
    }
}

TEST(EspeakEngineTest, TheRateChangesTheLengthForOneCallOnly)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    const size_t normal = session.synthesize(text).samples.size();
    Pieces slow;
    Pieces fast;
    Pieces beyond;
    ASSERT_EQ(session.synthesize(text, 80, collectInto(slow)), EspeakEngine::PiecewiseResult::Completed);
    ASSERT_EQ(session.synthesize(text, 450, collectInto(fast)), EspeakEngine::PiecewiseResult::Completed);
    ASSERT_EQ(session.synthesize(text, 2000, collectInto(beyond)), EspeakEngine::PiecewiseResult::Completed);
    EXPECT_GT(slow.samples.size(), normal * 3 / 2);
    EXPECT_LT(fast.samples.size(), normal * 2 / 3);
    // Clamped to the engine's fastest.
    EXPECT_NEAR(double(beyond.samples.size()), double(fast.samples.size()), fast.samples.size() * 0.01);
    EXPECT_NEAR(double(session.synthesize(text).samples.size()), double(normal), normal * 0.01);
}

TEST(EspeakEngineTest, ASinkStopsASynthesisAndTheNextOneIsWhole)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    ASSERT_TRUE(session.setVoice("en-us"));
    const QString longText = QStringLiteral("One two three four five six seven eight nine ten. ").repeated(20);
    Pieces stopped;
    ASSERT_EQ(session.synthesize(longText, 175, collectInto(stopped, 1)), EspeakEngine::PiecewiseResult::Stopped);
    EXPECT_EQ(stopped.calls, 1);

    const QString text = QStringLiteral("good morning");
    const EspeakEngine::Synthesis fresh = session.synthesize(text);
    Pieces after;
    ASSERT_EQ(session.synthesize(text, 175, collectInto(after)), EspeakEngine::PiecewiseResult::Completed);
    EXPECT_NEAR(double(after.samples.size()), double(fresh.samples.size()), fresh.samples.size() * 0.01);
    ASSERT_EQ(after.words.size(), 2u);
    EXPECT_EQ(after.words[0].textPosition, 0);
    EXPECT_EQ(after.words[1].textPosition, 5);
}

TEST(EspeakEngineTest, EveryListedVoiceCanBeSetAndTellsItsLanguagePriorities)
{
    auto engine = EspeakEngine::acquire();
    ASSERT_NE(engine, nullptr);
    auto session = engine->lock();
    const std::vector<EspeakEngine::Voice> voices = session.voices();
    EXPECT_GT(voices.size(), 50u);
    const auto american = std::find_if(voices.begin(), voices.end(), [](const EspeakEngine::Voice& v) {
        return v.identifier == QStringLiteral("gmw/en-US");
    });
    ASSERT_NE(american, voices.end());
    EXPECT_EQ(american->languages.value(0), QStringLiteral("en-us"));
    EXPECT_TRUE(american->languages.contains(QStringLiteral("en")));
    // The American voice is the engine's second choice for plain English.
    EXPECT_EQ(american->languagePriorities.value(american->languages.indexOf(QStringLiteral("en"))), 3);
    for (const EspeakEngine::Voice& voice : voices) {
        EXPECT_FALSE(voice.languages.isEmpty()) << voice.identifier.toStdString();
        EXPECT_EQ(voice.languagePriorities.size(), voice.languages.size()) << voice.identifier.toStdString();
        EXPECT_TRUE(session.setVoice(voice.identifier.toUtf8())) << voice.identifier.toStdString();
    }
}

} // namespace
} // namespace Platform
