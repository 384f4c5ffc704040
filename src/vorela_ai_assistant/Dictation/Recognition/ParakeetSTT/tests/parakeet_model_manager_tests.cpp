// The process's model manager: when it loads, what its failures look like, and its timing line.
#include "Dictation/Recognition/ParakeetSTT/parakeet_model_manager.h"
#include "Dictation/Recognition/ParakeetSTT/tests/parakeet_models_fixture.h"

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vorela {
namespace {

using namespace parakeet_testing;
using DictationFlow::DictationEngine;
using fdn::testing::runTask;

// Counts the loads it passes on to the real loader.
struct CountingLoader
{
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ParakeetModelManager::Loader loader() const
    {
        return [calls = calls](const QString& folder) {
            ++*calls;
            return ParakeetModelManager::defaultLoader()(folder);
        };
    }
};

ParakeetModelManager::ModelFolder folderAt(QString path)
{
    return [path] { return std::optional<QString>(path); };
}

template<typename E>
E rethrownAs(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    }
}

TEST(ParakeetModelManagerTest, LoadsOnlyForTheOnDeviceEngineWithAModelFolder)
{
    struct Case
    {
        const char* what;
        DictationEngine engine;
        std::optional<QString> folder;
        bool loads;
    };
    const std::vector<Case> cases{
        {"cloud engine", DictationEngine::vorelaCloud, models("good"), false},
        {"no model folder", DictationEngine::parakeetMultilingual, std::nullopt, false},
        {"model folder absent", DictationEngine::parakeetMultilingual, models("absent"), false},
        {"on device with models", DictationEngine::parakeetMultilingual, models("good"), true},
    };
    for (const Case& c : cases) {
        CountingLoader counting;
        const std::optional<QString> folder = c.folder;
        ParakeetModelManager manager([folder] { return folder; }, counting.loader());
        manager.loadIfChosen(c.engine);
        runTask(manager.initialization());
        EXPECT_EQ(manager.isLoaded(), c.loads) << c.what;
        EXPECT_EQ(counting.calls->load(), c.loads ? 1 : 0) << c.what;
        // A second choice neither reloads nor unloads.
        manager.loadIfChosen(c.engine);
        runTask(manager.initialization());
        EXPECT_EQ(manager.isLoaded(), c.loads) << c.what;
        EXPECT_EQ(counting.calls->load(), c.loads ? 1 : 0) << c.what;
    }
}

TEST(ParakeetModelManagerTest, ALoadedManagerTranscribesAndAnEmptyOneRefuses)
{
    ParakeetModelManager manager(folderAt(models("good")));
    const STTError missing = failureOf(manager.ensureLoaded());
    EXPECT_EQ(missing.errorCase(), STTError::Case::modelLoadFailed);
    EXPECT_EQ(rethrownAs<ParakeetModelLoaderError>(missing.underlying().error()).errorCase(),
              ParakeetModelLoaderError::Case::bundledModelMissing);
    const std::vector<float> samples{frame(a, 1, 1)};
    auto refused = [&]() -> QCoro::Task<void> { co_await manager.transcribe(samples, std::nullopt); };
    EXPECT_EQ(failureOf(refused()).errorCase(), STTError::Case::sessionNotStarted);

    manager.loadIfChosen(DictationEngine::parakeetMultilingual);
    runTask(manager.initialization());
    runTask(manager.ensureLoaded());
    const ParakeetTranscription result = runTask(
        manager.transcribe({frame(hel, 1, 1), frame(lo, 2, 1)}, QStringLiteral("en")));
    EXPECT_EQ(result.text.toStdString(), "hello");
}

TEST(ParakeetModelManagerTest, BrokenModelsStayUnloadedAndSayWhy)
{
    ParakeetModelManager manager(folderAt(models("wrong_names")));
    manager.loadIfChosen(DictationEngine::parakeetMultilingual);
    runTask(manager.initialization());
    EXPECT_FALSE(manager.isLoaded());
    const STTError error = failureOf(manager.ensureLoaded());
    EXPECT_EQ(error.errorCase(), STTError::Case::modelLoadFailed);
    EXPECT_EQ(rethrownAs<ParakeetModelLoaderError>(error.underlying().error()).errorCase(),
              ParakeetModelLoaderError::Case::modelMalformed);
}

TEST(ParakeetModelManagerTest, ARecognitionFailureIsATranscriptionFailure)
{
    ParakeetModelManager manager(folderAt(models("nan_output")));
    manager.loadIfChosen(DictationEngine::parakeetMultilingual);
    runTask(manager.initialization());
    const std::vector<float> samples{frame(a, 1, 1)};
    auto run = [&]() -> QCoro::Task<void> { co_await manager.transcribe(samples, std::nullopt); };
    const STTError error = failureOf(run());
    EXPECT_EQ(error.errorCase(), STTError::Case::transcriptionFailed);
    EXPECT_EQ(rethrownAs<ParakeetRecognitionError>(error.underlying().error()).detail().toStdString(),
              "Encoder output holds values that are not finite");
}

TEST(ParakeetModelManagerTest, FollowsTheEngineSettingToTheOnDeviceEngine)
{
    fdn::FakeClock clock; // nothing here sleeps on it: runs only drain posted work
    CountingLoader counting;
    ParakeetModelManager manager(folderAt(models("good")), counting.loader());
    const auto engine = Setting<DictationEngine>::create(QStringLiteral("dictationEngine"),
                                                         DictationEngine::vorelaCloud);
    const fdn::TaskHandle<void> following = manager.followEngineSetting(engine);
    fdn::testing::runUntilIdle(clock);
    runTask(manager.initialization());
    EXPECT_EQ(counting.calls->load(), 0);
    runTask(engine->set(DictationEngine::parakeetMultilingual));
    fdn::testing::runUntilIdle(clock);
    runTask(manager.initialization());
    EXPECT_TRUE(manager.isLoaded());
    runTask(engine->set(DictationEngine::vorelaCloud));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_EQ(counting.calls->load(), 1);
    following.cancel();
    fdn::testing::runUntilIdle(clock);
}

// Answers at once whatever it is given.
class InstantRecognizer final : public ParakeetRecognizing
{
public:
    ParakeetTranscription transcribe(const std::vector<float>&, const std::optional<QString>&) const override
    {
        return {QStringLiteral("text"), 0.5f};
    }
};

TEST(ParakeetModelManagerTest, OnlyTranscriptionsLongerThanFifteenSecondsLogTheirTime)
{
    auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
    const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.ParakeetModelManager"),
                             std::make_shared<fdn::testing::CapturingLogHandler>(captured));
    ParakeetModelManager manager(
        folderAt(modelsRoot()), [](const QString&) { return std::make_shared<InstantRecognizer>(); }, logger);
    manager.loadIfChosen(DictationEngine::parakeetMultilingual);
    runTask(manager.initialization());
    const auto timingLines = [&] { return captured->lines().filter(QStringLiteral("samples")); };
    EXPECT_EQ(runTask(manager.transcribe(std::vector<float>(240000), std::nullopt)).text, QStringLiteral("text"));
    EXPECT_TRUE(timingLines().isEmpty());
    runTask(manager.transcribe(std::vector<float>(240001), std::nullopt));
    ASSERT_EQ(timingLines().size(), 1);
    EXPECT_TRUE(timingLines().front().contains(QStringLiteral("Parakeet transcribed 240001 samples (15 s) in ")))
        << timingLines().front().toStdString();
}

} // namespace
} // namespace vorela
