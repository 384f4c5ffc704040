// Learned words shown one at a time with an Undo, on the fake clock: the queue and its gaps, undo,
// the owner checks of captures and of later deliveries, start and stop, and what the log says.
#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"
#include "Dictation/Learning/Learning/tests/learning_test_support.h"

#include "Foundation/fake_clock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using dictionary_testing::run;
using namespace std::chrono_literals;

class FakeEditCaptureSource final : public EditCaptureStreamSource
{
public:
    fdn::AsyncStream<EditCapture> makeEditCaptureStream() override
    {
        ++streams;
        auto pair = fdn::makeStream<EditCapture>();
        continuation = std::make_shared<fdn::StreamContinuation<EditCapture>>(std::move(pair.continuation));
        return std::move(pair.stream);
    }
    void forgetRoutesAndDisarmSilently() override { ++disarms; }

    std::shared_ptr<fdn::StreamContinuation<EditCapture>> continuation;
    int streams = 0;
    int disarms = 0;
};

class FakeToast final : public LearnedWordToast
{
public:
    struct Record
    {
        QStringList presented;
        int fadeOuts = 0;
        std::function<void()> undo;
        std::function<void()> dismiss;
    };
    explicit FakeToast(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
    void setActions(std::function<void()> undo, std::function<void()> dismiss) override
    {
        m_record->undo = std::move(undo);
        m_record->dismiss = std::move(dismiss);
    }
    void present(const QString& word) override { m_record->presented.append(word); }
    void fadeOut() override { ++m_record->fadeOuts; }

private:
    std::shared_ptr<Record> m_record;
};

const QString kAutoLearn = QStringLiteral("com.vorela.ai-assistant.DictionaryAutoLearnService");

class AutoLearnTest : public learning_testing::LearningTest
{
protected:
    void SetUp() override
    {
        LearningTest::SetUp();
        DictionaryLearningService::Dependencies deps = dependencies(false);
        // Answers at once with the words set below, so only the fake clock moves time.
        deps.httpClient = std::make_shared<AnalyzeTranscriptDiffClient>(
            QUrl(QStringLiteral("http://127.0.0.1:9/")), QString(),
            []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
            [this](fdn::HttpRequest) -> QCoro::Task<fdn::HttpResponse> {
                QJsonArray suggestions;
                for (const QString& word : nextWords)
                    suggestions.append(
                        learning_testing::TranscriptDiffServiceFake::suggestion(QStringLiteral("p"), word, 0.9));
                const QJsonObject body{{QStringLiteral("suggestions"), suggestions},
                                       {QStringLiteral("total_edits"), 1},
                                       {QStringLiteral("suggested_mappings"), suggestions.size()},
                                       {QStringLiteral("processing_time_ms"), 1}};
                fdn::HttpResponse response;
                response.status = 200;
                response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
                co_return response;
            });
        learning = std::make_shared<DictionaryLearningService>(deps);
        DictionaryAutoLearnService::Dependencies autoDeps;
        autoDeps.dictationEditCaptureService = captures;
        autoDeps.dictionaryLearningService = learning;
        autoDeps.databaseAccessor = databases;
        autoDeps.analyticsService = analytics;
        autoDeps.analyticsWriteKeyConfigured = true;
        autoDeps.editAnalysisOutbox = outbox;
        autoDeps.currentUser = users;
        autoDeps.clock = &clock;
        autoDeps.makeToast = [this] {
            ++toastsMade;
            return std::make_unique<FakeToast>(toast);
        };
        autoLearn = DictionaryAutoLearnService::create(autoDeps);
    }

    void TearDown() override
    {
        autoLearn.reset();
        fdn::testing::runUntilIdle(clock);
    }

    // Sends one correction and lets it be learned.
    void correct(QStringList words,
                 std::optional<DictationEditCapturePipeline> pipeline = DictationEditCapturePipeline::v1,
                 QString owner = QStringLiteral("user-a"))
    {
        nextWords = std::move(words);
        EditCapture capture{QStringLiteral("before"),
                            QStringLiteral("after"),
                            std::nullopt,
                            pipeline,
                            std::nullopt,
                            std::nullopt,
                            owner};
        const qsizetype inserted = storeLines().filter(QStringLiteral("Inserted dictionary entry")).size();
        const qsizetype expected = inserted + nextWords.size();
        captures->continuation->yield(std::move(capture));
        // The dictionary's writes run on its database queue: wait for the last of them.
        settle([&] { return storeLines().filter(QStringLiteral("Inserted dictionary entry")).size() >= expected; });
    }

    void settle(const std::function<bool()>& done)
    {
        fdn::testing::detail::pumpUntil(done, {.realTime = std::chrono::seconds(5), .autoAdvance = false});
        fdn::testing::runUntilIdle(clock);
    }

    void undo()
    {
        const qsizetype before = undoLines();
        toast->undo();
        settle([&] { return undoLines() > before; });
    }

    qsizetype undoLines() const
    {
        const QStringList lines = linesOf(kAutoLearn);
        qsizetype n = 0;
        for (const QString& line : lines)
            n += line.startsWith(QStringLiteral("Undo deleted entry"))
                || line.startsWith(QStringLiteral("Undo delete failed"));
        return n;
    }

    void advance(std::chrono::milliseconds d)
    {
        clock.advance(d);
        fdn::testing::runUntilIdle(clock);
    }

    QStringList dictionary() { return words(QStringLiteral("user-a")); }

    fdn::FakeClock clock;
    QStringList nextWords;
    std::shared_ptr<FakeEditCaptureSource> captures = std::make_shared<FakeEditCaptureSource>();
    std::shared_ptr<FakeToast::Record> toast = std::make_shared<FakeToast::Record>();
    int toastsMade = 0;
    std::shared_ptr<DictionaryLearningService> learning;
    std::shared_ptr<DictionaryAutoLearnService> autoLearn;
};

TEST_F(AutoLearnTest, WordsOfOneCaptureShowOneAtATimeFiveSecondsEachWithAGapBetween)
{
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(outbox->drains, 1);
    correct({QStringLiteral("Kubernetes"), QStringLiteral("gRPC"), QStringLiteral("Helm")});
    EXPECT_EQ(toast->presented, QStringList{QStringLiteral("Kubernetes")});
    EXPECT_EQ(autoLearn->queuedCount(), 2);
    const QStringList lines = linesOf(kAutoLearn);
    EXPECT_TRUE(lines.contains(QStringLiteral("Received capture (baseline=6 chars, edited=5 chars)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Learned 3 entries - presenting toasts")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Queued entry - 1 waiting")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Queued entry - 2 waiting")));

    advance(4999ms);
    EXPECT_EQ(toast->presented.size(), 1);
    advance(1ms);
    EXPECT_FALSE(autoLearn->currentEntry());
    EXPECT_EQ(toast->fadeOuts, 1);
    advance(299ms);
    EXPECT_EQ(toast->presented.size(), 1);
    advance(1ms);
    EXPECT_EQ(toast->presented, (QStringList{QStringLiteral("Kubernetes"), QStringLiteral("gRPC")}));
    advance(5300ms);
    EXPECT_EQ(toast->presented.last(), QStringLiteral("Helm"));
    advance(5000ms);
    EXPECT_FALSE(autoLearn->currentEntry());
    EXPECT_EQ(toastsMade, 1);
    // All three stayed in the dictionary.
    EXPECT_EQ(dictionary().size(), 3);
}

TEST_F(AutoLearnTest, UndoRemovesTheShownWordAndTheNextFollowsAfterTheGap)
{
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    correct({QStringLiteral("Kubernetes"), QStringLiteral("gRPC")});
    const DictionaryLearnedEntry shown = *autoLearn->currentEntry();
    undo();
    EXPECT_FALSE(autoLearn->currentEntry());
    EXPECT_EQ(dictionary(), QStringList{QStringLiteral("gRPC")});
    EXPECT_TRUE(
        linesOf(kAutoLearn).contains(QStringLiteral("Undo deleted entry: ") + dictionaryEntryIdText(shown.entryId)));
    ASSERT_FALSE(backend->events.empty());
    const auto& deleted = backend->events.back();
    EXPECT_EQ(deleted.name, QStringLiteral("Dictionary Word Deleted"));
    EXPECT_EQ(learning_testing::textOf(deleted.properties.at(QStringLiteral("source_word"))),
              QStringLiteral("Kubernetes"));
    EXPECT_EQ(learning_testing::textOf(deleted.properties.at(QStringLiteral("entry_source"))),
              QStringLiteral("auto_learn"));
    advance(300ms);
    EXPECT_EQ(toast->presented.last(), QStringLiteral("gRPC"));

    // Undo with nothing showing does nothing; a failed delete keeps the word and only logs.
    autoLearn->toastDismiss();
    fdn::testing::runUntilIdle(clock);
    const std::size_t events = backend->events.size();
    autoLearn->toastUndo();
    autoLearn->deleteLearnedEntryOverride = [](QUuid) -> QCoro::Task<void> {
        throw std::runtime_error("disk gone");
        co_return;
    };
    correct({QStringLiteral("Helm")});
    undo();
    EXPECT_EQ(backend->events.size(), events + 1); // the added word only
    EXPECT_TRUE(dictionary().contains(QStringLiteral("Helm")));
    EXPECT_TRUE(linesOf(kAutoLearn).last().startsWith(QStringLiteral("Undo delete failed for ")));
}

TEST_F(AutoLearnTest, LogLinesNameLearnedWordsOnlyRedacted)
{
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    correct({QStringLiteral("Zanzibarite"), QStringLiteral("Quolloquy")});
    undo();
    advance(5300ms);
    const QStringList lines = dictionary_testing::LabelledLines::shared().lines();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("Zanzibarite"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Quolloquy"))) << line.toStdString();
    }
    const QStringList own = linesOf(kAutoLearn);
    EXPECT_TRUE(own.contains(QStringLiteral("Presenting toast for word: <private>")));
    EXPECT_TRUE(own.contains(QStringLiteral("Undo tapped for word: <private>")));
    EXPECT_TRUE(own.contains(QStringLiteral("Dismissing toast for word: <private>")));
}

TEST_F(AutoLearnTest, AV2CaptureOfAnotherAccountShowsNothingAndAV1CaptureIsNotChecked)
{
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    correct({QStringLiteral("Other")}, DictationEditCapturePipeline::v2, QStringLiteral("user-b"));
    correct({QStringLiteral("Nobody")}, DictationEditCapturePipeline::v2, QString());
    EXPECT_TRUE(toast->presented.isEmpty());
    // What the learning service stored stays.
    EXPECT_EQ(dictionary().size(), 2);
    correct({QStringLiteral("Mine")}, DictationEditCapturePipeline::v2);
    correct({QStringLiteral("Legacy")}, DictationEditCapturePipeline::v1, QStringLiteral("user-b"));
    EXPECT_EQ(toast->presented, QStringList{QStringLiteral("Mine")});
    EXPECT_EQ(autoLearn->queuedCount(), 1);
}

TEST_F(AutoLearnTest, DeliveriesWhileStoppedWaitAndAreShownOnlyToTheirStillSignedInOwner)
{
    const auto handler = DictionaryAutoLearnService::deferredDeliveryHandler(autoLearn);
    const auto entry = [](const char* word) {
        return DictionaryLearnedEntry{QString::fromUtf8(word), QUuid::createUuid()};
    };
    handler({entry("Kept")}, ownerHashOf(QStringLiteral("user-a")));
    handler({entry("Dropped later")}, ownerHashOf(QStringLiteral("user-a")));
    handler({}, ownerHashOf(QStringLiteral("user-a")));
    handler({entry("No owner")}, std::nullopt);
    handler({entry("Not signed in")}, ownerHashOf(QStringLiteral("user-b")));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(toast->presented.isEmpty());

    // Signed out and another account in before the start: the buffered words are not shown.
    users->signIn(dictionary_testing::user(QStringLiteral("user-b")));
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(toast->presented.isEmpty());
    autoLearn->stopObserving();

    users->signIn(dictionary_testing::user(QStringLiteral("user-a")));
    handler({entry("Kept"), entry("Second")}, ownerHashOf(QStringLiteral("user-a")));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(toast->presented.isEmpty());
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(toast->presented, QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(autoLearn->queuedCount(), 1);
    // While observing, a delivery is offered at once.
    handler({entry("Live")}, ownerHashOf(QStringLiteral("user-a")));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(autoLearn->queuedCount(), 2);
}

TEST_F(AutoLearnTest, StartAndStopAreIdempotentAndStoppingForgetsTheQueue)
{
    autoLearn->startObserving();
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(captures->streams, 1);
    correct({QStringLiteral("A"), QStringLiteral("B")});
    autoLearn->stopObserving();
    autoLearn->stopObserving();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(linesOf(kAutoLearn).count(QStringLiteral("stopObserving")), 1);
    EXPECT_EQ(captures->disarms, 1);
    EXPECT_FALSE(autoLearn->currentEntry());
    EXPECT_EQ(autoLearn->queuedCount(), 0);
    // The stopped loop reads no more captures.
    captures->continuation->yield(EditCapture{QStringLiteral("x"), QStringLiteral("y")});
    advance(10s);
    EXPECT_EQ(toast->presented, QStringList{QStringLiteral("A")});

    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    advance(10s);
    EXPECT_EQ(toast->presented, QStringList{QStringLiteral("A")});
    correct({QStringLiteral("C")});
    EXPECT_EQ(toast->presented.last(), QStringLiteral("C"));
}

TEST_F(AutoLearnTest, WithAPresentOverrideNoToastIsMadeAndEveryEntryGoesToIt)
{
    QStringList presented;
    autoLearn->presentLearnedEntryOverride = [&presented](const DictionaryLearnedEntry& e) {
        presented.append(e.word);
    };
    DictionaryAutoLearnService::deferredDeliveryHandler(autoLearn)(
        {DictionaryLearnedEntry{QStringLiteral("Deferred"), QUuid::createUuid()}},
        ownerHashOf(QStringLiteral("user-a")));
    fdn::testing::runUntilIdle(clock);
    autoLearn->startObserving();
    fdn::testing::runUntilIdle(clock);
    correct({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(presented, (QStringList{QStringLiteral("Deferred"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(toastsMade, 0);
}

TEST_F(AutoLearnTest, WithoutAToastWordsAreLearnedAndNothingIsShown)
{
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<LearnedWordToast>()> makeToast;
        QStringList words;
    } cases[] = {
        {"no toast maker", nullptr, {QStringLiteral("Kubernetes"), QStringLiteral("gRPC")}},
        {"a maker that makes none",
         [] { return std::unique_ptr<LearnedWordToast>(); },
         {QStringLiteral("Helm"), QStringLiteral("Istio")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DictionaryAutoLearnService::Dependencies autoDeps;
        autoDeps.dictationEditCaptureService = captures;
        autoDeps.dictionaryLearningService = learning;
        autoDeps.currentUser = users;
        autoDeps.clock = &clock;
        autoDeps.makeToast = c.makeToast;
        autoLearn = DictionaryAutoLearnService::create(autoDeps);
        const qsizetype before = dictionary().size();
        autoLearn->startObserving();
        fdn::testing::runUntilIdle(clock);
        correct(c.words);
        EXPECT_FALSE(autoLearn->currentEntry());
        EXPECT_EQ(autoLearn->queuedCount(), 0);
        EXPECT_EQ(dictionary().size(), before + 2);
        autoLearn->stopObserving();
    }
}

} // namespace
} // namespace vorela
