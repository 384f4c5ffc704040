// The transport chunks' sends: one after another, a failure only logged, the newest held back
// while stopping, and cancelled sends that never reach the service.
#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Dictation/Manager/tests/manager_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using fdn::testing::runUntilIdle;
using record_testing::KeptSessionLog;
using Op = FakeSTTSessionService::Operation;

class TransportChunkSenderTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { sender.setLogger(log); }
    void TearDown() override { runUntilIdle(clock); }

    DictationChunkInfo chunk()
    {
        DictationChunkInfo info;
        info.index = sender.takeIndex();
        info.pcmData = QByteArray(32, '\x01');
        return info;
    }
    std::vector<std::int64_t> sentIndexes() const
    {
        std::vector<std::int64_t> indexes;
        for (const auto& sent : service->transportChunks)
            indexes.push_back(sent.index);
        return indexes;
    }

    std::shared_ptr<FakeSTTSessionService> service = std::make_shared<FakeSTTSessionService>();
    std::shared_ptr<KeptSessionLog> log = std::make_shared<KeptSessionLog>();
    TransportChunkSender sender{service};
};

TEST_F(TransportChunkSenderTest, EachSendWaitsForTheOneBefore)
{
    service->holds[Op::processTransportChunk] = fdn::OneShot<bool>();
    sender.route(chunk(), false);
    sender.route(chunk(), false);
    runUntilIdle(clock);
    EXPECT_EQ(sentIndexes(), std::vector<std::int64_t>{0});
    service->holds[Op::processTransportChunk].resolve(true);
    runUntilIdle(clock);
    EXPECT_EQ(sentIndexes(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(sender.takeSends().size(), 2U);
}

TEST_F(TransportChunkSenderTest, AFailedSendIsLoggedAndTheNextStillGoes)
{
    service->failures[Op::processTransportChunk] = std::make_exception_ptr(std::runtime_error("socket closed"));
    for (int i = 0; i < 3; ++i)
        sender.route(chunk(), false);
    runUntilIdle(clock);
    EXPECT_EQ(service->calls(Op::processTransportChunk), 3);
    const auto failed = log->first(QStringLiteral("processTransportChunk failed"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->metadata.value(QStringLiteral("index")), QStringLiteral("0"));
    EXPECT_EQ(log->messages().count(QStringLiteral("processTransportChunk failed")), 3);
}

TEST_F(TransportChunkSenderTest, WhileStoppingOnlyTheNewestIsHeldAndTheEarlierHeldOneIsSent)
{
    sender.route(chunk(), false);
    sender.route(chunk(), true);
    sender.route(chunk(), true);
    runUntilIdle(clock);
    EXPECT_EQ(sentIndexes(), (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(log->messages(),
              (QStringList{QStringLiteral("Stashed trailing transport chunk as pending final"),
                           QStringLiteral("Another trailing transport chunk arrived - flushing earlier one via "
                                          "normal transport send"),
                           QStringLiteral("Stashed trailing transport chunk as pending final")}));
    const auto held = sender.takeHeld();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->index, 2);
    EXPECT_FALSE(sender.takeHeld());
}

TEST_F(TransportChunkSenderTest, CancelledSendsNeverReachTheServiceAndAHeldChunkStays)
{
    service->holds[Op::processTransportChunk] = fdn::OneShot<bool>();
    sender.route(chunk(), false);
    sender.route(chunk(), false);
    sender.route(chunk(), true);
    runUntilIdle(clock);
    sender.cancelSends();
    service->holds[Op::processTransportChunk].resolve(true);
    runUntilIdle(clock);
    EXPECT_EQ(sentIndexes(), std::vector<std::int64_t>{0});
    EXPECT_TRUE(sender.takeSends().empty());
    EXPECT_TRUE(sender.takeHeld());
}

} // namespace
} // namespace vorela
