// The detector's contract across threads: its own thread, and the shared detector made on the pool.
#include "Foundation/testing/run.h"
#include "VADKit/tests/vad_test_support.h"
#include "VADKit/vad_factory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace VADKit {
namespace {

using testing::frameOf;

using DetectorThreadTest = testing::VADModelsTest;

TEST_F(DetectorThreadTest, TheContractRunsOnTheDetectorsOwnThread)
{
    std::shared_ptr<TrimmingVoiceActivityDetector> vad = VADFactory::createSilero(model("last_sample"));
    ASSERT_NE(vad, nullptr);
    auto speak = [vad]() -> QCoro::Task<VADProcessResult> {
        VADProcessResult last;
        for (int i = 0; i < 5; ++i)
            last = co_await vad->process(frameOf(0.9f));
        co_return last;
    };
    EXPECT_EQ(fdn::testing::runTask(speak()), (VADProcessResult{false, VADState::speech, 0.9f}));
    EXPECT_EQ(fdn::testing::runTask(vad->state()), VADState::speech);
    EXPECT_EQ(fdn::testing::runTask(vad->processedSampleCount()), 5 * 512);
    EXPECT_FLOAT_EQ(fdn::testing::runTask(vad->lastProbability()), 0.9f);
    EXPECT_EQ(fdn::testing::runTask(vad->trimmedSampleCount(100000)), 5 * 512 + 4800);
    fdn::testing::runTask(vad->reset());
    EXPECT_EQ(fdn::testing::runTask(vad->processedSampleCount()), 0);
    EXPECT_TRUE(fdn::testing::runTask(vad->process({})) == (VADProcessResult{false, VADState::silence, 0.9f}));
}

class SharedDetectorTest : public testing::VADModelsTest
{
protected:
    void TearDown() override
    {
        VADFactory::resetSharedForTesting();
        VADKitResources::setBundlePathForTesting(std::nullopt);
    }
};

TEST_F(SharedDetectorTest, TheShippedModelIsFoundBesideTheProgram)
{
    EXPECT_EQ(VADKitResources::bundlePath(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/VADKit_VADKit.bundle"));
    EXPECT_EQ(VADKitResources::sileroVADModelURL(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/VADKit_VADKit.bundle/silero_vad.onnx"));
    EXPECT_NE(VADFactory::createSilero(), nullptr);
}

TEST_F(SharedDetectorTest, OneDetectorIsKeptResetAndKeepsItsFirstConfiguration)
{
    const auto first = fdn::testing::runTask(VADFactory::sharedSilero(), {std::chrono::seconds(20)});
    ASSERT_NE(first, nullptr);
    fdn::testing::runTask(first->process(frameOf(0.0f, 2048)));
    ASSERT_EQ(fdn::testing::runTask(first->processedSampleCount()), 2048);
    VADConfiguration other;
    other.frameSize = 256;
    const auto second = fdn::testing::runTask(VADFactory::sharedSilero(other));
    EXPECT_EQ(second, first);
    EXPECT_EQ(fdn::testing::runTask(second->processedSampleCount()), 0);
    fdn::testing::runTask(second->process(frameOf(0.0f)));
    EXPECT_EQ(fdn::testing::runTask(second->processedSampleCount()), 512);
}

TEST_F(SharedDetectorTest, AMissingModelGivesNoneAndIsTriedAgain)
{
    QTemporaryDir empty;
    VADKitResources::setBundlePathForTesting(empty.path());
    EXPECT_EQ(VADKitResources::sileroVADModelURL(), std::nullopt);
    EXPECT_EQ(VADFactory::createSilero(), nullptr);
    EXPECT_EQ(fdn::testing::runTask(VADFactory::sharedSilero()), nullptr);
    VADKitResources::setBundlePathForTesting(std::nullopt);
    EXPECT_NE(fdn::testing::runTask(VADFactory::sharedSilero(), {std::chrono::seconds(20)}), nullptr);
}

} // namespace
} // namespace VADKit
