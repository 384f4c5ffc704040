// Corrections becoming dictionary words: which edits are sent, which path they take, which
// suggestions become words, and that words go only to the account that made the edit.
#include "Dictation/Learning/Learning/tests/learning_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using dictionary_testing::entryAt;
using dictionary_testing::run;
using dictionary_testing::runVoid;
using learning_testing::LearningTest;
using learning_testing::TranscriptDiffServiceFake;

const QString kService = QStringLiteral("com.vorela.ai-assistant.DictionaryLearningService");

EditCapture capture(const char* baseline, const char* edited,
                    std::optional<DictationEditCapturePipeline> pipeline = DictationEditCapturePipeline::v1,
                    std::optional<QString> captureId = std::nullopt)
{
    return EditCapture{QString::fromUtf8(baseline), QString::fromUtf8(edited),  QStringLiteral("srv-1"), pipeline,
                       std::move(captureId),        QStringLiteral("client-1"), QStringLiteral("user-a")};
}

QJsonObject suggestion(const char* mapping, double confidence)
{
    return TranscriptDiffServiceFake::suggestion(QStringLiteral("phrase"), QString::fromUtf8(mapping), confidence);
}

QStringList wordsOf(const QList<DictionaryLearnedEntry>& entries)
{
    QStringList list;
    for (const DictionaryLearnedEntry& entry : entries)
        list.append(entry.word);
    return list;
}

TEST_F(LearningTest, AnEditThatChangesNothingIsNeitherSentNorLogged)
{
    DictionaryLearningService learning(dependencies());
    struct Case
    {
        const char* name;
        EditCapture edit;
    };
    const std::vector<Case> cases = {
        {"same text", capture("hello there", "hello there")},
        {"canonically equal", capture("caf\u00e9", "cafe\u0301")},
        {"only blanks left", capture("hello", " \n\t ")},
        {"v2, only blanks left", capture("hello", "  ", DictationEditCapturePipeline::v2, QStringLiteral("cap-1"))},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(run(learning.analyzeEdit(c.edit)).isEmpty()) << c.name;
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(outbox->enqueued.empty());
    EXPECT_EQ(linesOf(kService), QStringList());
}

TEST_F(LearningTest, ConfidentNewNonBlankMappingsBecomeWordsExactlyAsSuggested)
{
    runVoid(DictationDictionaryStorage(openDatabase(QStringLiteral("user-a"))).insertEntry(entryAt(1, "Vorela")));
    service.setSuggestions({suggestion("Kubernetes", 0.9), suggestion("kubernetes", 0.95), suggestion("gRPC", 0.3),
                            suggestion("Helm", 0.29), suggestion("  ", 0.99), suggestion("VORELA", 0.9),
                            suggestion(" Vorela", 0.8)});
    DictionaryLearningService learning(dependencies(false));

    const QList<DictionaryLearnedEntry> learned = run(learning.analyzeEdit(capture("ask kuber", "ask Kubernetes")));
    const QStringList expected{QStringLiteral("Kubernetes"), QStringLiteral("gRPC"), QStringLiteral(" Vorela")};
    EXPECT_EQ(wordsOf(learned), expected);
    QStringList stored = words(QStringLiteral("user-a"));
    stored.sort();
    EXPECT_EQ(stored,
              (QStringList{QStringLiteral(" Vorela"), QStringLiteral("Kubernetes"), QStringLiteral("Vorela"),
                           QStringLiteral("gRPC")}));
    // Each answered id is the stored entry's.
    DictationDictionaryStorage storage(openDatabase(QStringLiteral("user-a")));
    for (const DictionaryLearnedEntry& entry : learned)
        EXPECT_EQ(run(storage.fetchEntry(entry.entryId))->word, entry.word);

    EXPECT_EQ(addedWords(), expected);
    for (const auto& event : backend->events) {
        if (event.name != QStringLiteral("Dictionary Word Added"))
            continue;
        EXPECT_EQ(learning_testing::textOf(event.properties.at(QStringLiteral("target_word"))), QString());
        EXPECT_EQ(learning_testing::textOf(event.properties.at(QStringLiteral("is_replacement"))),
                  QStringLiteral("false"));
        EXPECT_EQ(learning_testing::textOf(event.properties.at(QStringLiteral("entry_source"))),
                  QStringLiteral("auto_learn"));
    }

    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests().front().body,
              QByteArray(R"({"original_transcript":"ask kuber","edited_transcript":"ask Kubernetes",)"
                         R"("session_id":"srv-1","log_analytics":true})"));
    EXPECT_EQ(
        linesOf(kService),
        (QStringList{QStringLiteral("Sending payload to /analyze-transcript-diff (inserted=9 chars, edited=14 chars)"),
                     QStringLiteral("Received 7 suggestions from /analyze-transcript-diff")}));
}

TEST_F(LearningTest, AFailingAnalysisLearnsNothing)
{
    DictionaryLearningService learning(dependencies(false));
    for (auto arrange :
         std::vector<std::function<void()>>{[this] { service.setStatus(500); },
                                            [this] { service.setMode(TranscriptDiffServiceFake::Mode::garbage); }}) {
        arrange();
        EXPECT_TRUE(run(learning.analyzeEdit(capture("a", "b"))).isEmpty());
    }
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(words(QStringLiteral("user-a")), QStringList());
    EXPECT_TRUE(addedWords().isEmpty());
}

TEST_F(LearningTest, WithoutAnAnalyticsWriteKeyWordsAreStoredButNotReported)
{
    service.setSuggestions({suggestion("Kubernetes", 0.9)});
    DictionaryLearningService learning(dependencies(false, false));
    EXPECT_EQ(wordsOf(run(learning.analyzeEdit(capture("a", "b")))), QStringList{QStringLiteral("Kubernetes")});
    EXPECT_TRUE(backend->events.empty());
}

TEST_F(LearningTest, AV2CaptureWithItsIdIsQueuedForItsOwnerAndEverythingElseGoesDirect)
{
    outbox->answer = {DictionaryLearnedEntry{QStringLiteral("Queued"), QUuid::createUuid()}};
    DictionaryLearningService learning(dependencies());
    const QList<DictionaryLearnedEntry> queued = run(learning.analyzeEdit(
        capture("ask kuber", "ask Kubernetes", DictationEditCapturePipeline::v2, QStringLiteral("cap-1"))));
    EXPECT_EQ(queued, outbox->answer);
    ASSERT_EQ(outbox->enqueued.size(), 1u);
    const EditAnalysisJob expected{
        QStringLiteral("cap-1"),          QStringLiteral("client-1"),
        QStringLiteral("srv-1"),          QStringLiteral("ask kuber"),
        QStringLiteral("ask Kubernetes"), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC)};
    EXPECT_EQ(outbox->enqueued.front().job, expected);
    EXPECT_EQ(outbox->enqueued.front().ownerUserId, QStringLiteral("user-a"));
    EXPECT_TRUE(service.requests().empty());
    // What the outbox answers is passed on, not reported again.
    EXPECT_TRUE(addedWords().isEmpty());

    // Only a line-break style or blank run changed: skipped under the capture's normalization.
    EXPECT_TRUE(run(learning.analyzeEdit(capture("one\r\ntwo  three", "one\ntwo three",
                                                 DictationEditCapturePipeline::v2, QStringLiteral("cap-2"))))
                    .isEmpty());
    EXPECT_TRUE(linesOf(kService).contains(
        QStringLiteral("Skipping /analyze-transcript-diff: whitespace-only delta under capture normalization")));
    EXPECT_EQ(outbox->enqueued.size(), 1u);

    // No capture id, a v1 capture, or no outbox at all: sent at once.
    run(learning.analyzeEdit(capture("a", "b", DictationEditCapturePipeline::v2)));
    run(learning.analyzeEdit(capture("a", "c", DictationEditCapturePipeline::v1, QStringLiteral("cap-3"))));
    DictionaryLearningService withoutOutbox(dependencies(false));
    run(withoutOutbox.analyzeEdit(capture("a", "d", DictationEditCapturePipeline::v2, QStringLiteral("cap-4"))));
    EXPECT_EQ(outbox->enqueued.size(), 1u);
    EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(LearningTest, ADeliveredAnswerIsAppliedOnlyForTheSignedInOwner)
{
    auto learning = std::make_shared<DictionaryLearningService>(dependencies());
    const EditAnalysisOutbox::ResponseHandler handler = DictionaryLearningService::responseHandler(learning);
    AnalyzeTranscriptDiffResponse response;
    response.suggestions = {MappingSuggestion{
        QStringLiteral("p"), QStringLiteral("Kubernetes"), 0.9, EditType::jargonCorrection, std::nullopt, {}}};

    EXPECT_TRUE(run(handler(response, std::nullopt)).isEmpty());
    EXPECT_TRUE(run(handler(response, ownerHashOf(QStringLiteral("user-b")))).isEmpty());
    EXPECT_EQ(words(QStringLiteral("user-a")), QStringList());
    EXPECT_EQ(words(QStringLiteral("user-b")), QStringList());

    EXPECT_EQ(wordsOf(run(handler(response, ownerHashOf(QStringLiteral("user-a"))))),
              QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(words(QStringLiteral("user-a")), QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(addedWords(), QStringList{QStringLiteral("Kubernetes")});

    learning.reset();
    EXPECT_TRUE(run(handler(response, ownerHashOf(QStringLiteral("user-a")))).isEmpty());
}

TEST_F(LearningTest, WordsWrittenWhileTheAccountSwitchedStayButAreNeitherAnsweredNorReported)
{
    // The owner's database opens while another account signs in.
    DatabaseAccessor::Opener opener = [this](QString userId) -> QCoro::Task<DatabaseAccessor::DatabasePtr> {
        users->signIn(dictionary_testing::user(QStringLiteral("user-b")));
        co_return openDatabase(userId);
    };
    DictionaryLearningService::Dependencies deps = dependencies();
    deps.databaseAccessor = std::make_shared<DatabaseAccessor>(users, opener);
    DictionaryLearningService learning(deps);
    AnalyzeTranscriptDiffResponse response;
    response.suggestions = {MappingSuggestion{
        QStringLiteral("p"), QStringLiteral("Kubernetes"), 0.9, EditType::jargonCorrection, std::nullopt, {}}};
    EXPECT_TRUE(run(learning.applyDeliveredResponse(response, ownerHashOf(QStringLiteral("user-a")))).isEmpty());
    EXPECT_EQ(words(QStringLiteral("user-a")), QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(words(QStringLiteral("user-b")), QStringList());
    EXPECT_TRUE(addedWords().isEmpty());
}

TEST(OwnerHashTest, IsTheLowerCaseSha256OfTheIdAndAnEmptyIdHasNone)
{
    EXPECT_EQ(ownerHashOf(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(ownerHashOf(QString()), std::nullopt);
}

} // namespace
} // namespace vorela
