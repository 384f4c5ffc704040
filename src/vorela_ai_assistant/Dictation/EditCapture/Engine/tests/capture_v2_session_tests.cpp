// The host's capture session over a scripted driver: it arms once, reaches its end exactly once
// whichever way it comes (refused arm, finalize, abort, the engine's terminal row through the
// relay), and belongs to the main thread.
#include "Dictation/EditCapture/Engine/capture_v2_session.h"

#include "Foundation/testing/run.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace vorela {
namespace {

using oracle_core::AbortCause;
using oracle_core::FinalizeTrigger;

// Arms as scripted and counts what reaches the engine; its handles name no engine session.
class ScriptedDriver final : public OracleCaptureDriving
{
public:
    std::shared_ptr<oracle_core::CaptureHandle> arm(const oracle_core::CaptureHeader& header,
                                                    const oracle_core::CaptureArmWitness& witness,
                                                    std::uint64_t timeoutMs,
                                                    const std::shared_ptr<oracle_core::CaptureHandle>& predecessor,
                                                    std::shared_ptr<oracle_core::CaptureSink> sink) override
    {
        calls.push_back("arm");
        armedHeader = header;
        armedWitness = witness;
        armedTimeoutMs = timeoutMs;
        armedPredecessor = predecessor;
        armedSink = sink;
        if (!accept)
            return nullptr;
        return oracle_core::CaptureHandle::adopt(nullptr);
    }
    void finalize(const std::shared_ptr<oracle_core::CaptureHandle>&, FinalizeTrigger trigger) override
    {
        calls.push_back("finalize " + std::string(oracle_core::reasonName(trigger)));
        if (duringCall)
            duringCall();
    }
    void abort(const std::shared_ptr<oracle_core::CaptureHandle>&, AbortCause cause) override
    {
        calls.push_back("abort " + std::string(oracle_core::reasonName(cause)));
        if (duringCall)
            duringCall();
    }

    bool accept = true;
    std::function<void()> duringCall;
    std::vector<std::string> calls;
    oracle_core::CaptureHeader armedHeader;
    oracle_core::CaptureArmWitness armedWitness;
    std::uint64_t armedTimeoutMs = 0;
    std::shared_ptr<oracle_core::CaptureHandle> armedPredecessor;
    std::shared_ptr<oracle_core::CaptureSink> armedSink;
};

class CaptureV2SessionTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    std::shared_ptr<CaptureV2Session> makeSession(DictationCaptureRowSink::TerminalHandler terminal = {})
    {
        CaptureV2SessionContext context;
        context.header.captureId = "cap-s";
        context.driver = driver;
        context.timeoutMs = 60'000;
        context.sink = std::make_shared<DictationCaptureRowSink>(nullptr, std::nullopt, nullptr, nullptr,
                                                                 std::move(terminal));
        auto session = CaptureV2Session::make(element, 77, 4242, QStringLiteral("org.example.Editor"), 2, 9,
                                              std::move(context));
        session->setOnTerminated([this] { ++terminations; });
        return session;
    }

    const AccessibilityKit::AXElementRef element{{QStringLiteral(":1.5"), QStringLiteral("/field")}, 4242, 3};
    std::shared_ptr<ScriptedDriver> driver = std::make_shared<ScriptedDriver>();
    int terminations = 0;
};

TEST_F(CaptureV2SessionTest, AnAcceptedArmKeepsTheHandleAndPassesTheContextUnchanged)
{
    const auto session = makeSession();
    oracle_core::CaptureArmWitness witness;
    witness.inserted = "dictated";
    witness.expectedPid = 4242;
    const auto predecessor = oracle_core::CaptureHandle::adopt(nullptr);

    EXPECT_TRUE(session->start(witness, predecessor));
    EXPECT_FALSE(session->isFinished());
    EXPECT_NE(session->captureV2Handle(), nullptr);
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(driver->armedHeader.captureId, "cap-s");
    EXPECT_EQ(driver->armedWitness, witness);
    EXPECT_EQ(driver->armedTimeoutMs, 60'000u);
    EXPECT_EQ(driver->armedPredecessor, predecessor);
    EXPECT_EQ(driver->armedSink, session->captureV2().sink);
    EXPECT_EQ(session->element(), element);
    EXPECT_EQ(session->expectedCaptureElementHash(), 77u);
    EXPECT_EQ(session->targetProcessIdentifier(), 4242);
    EXPECT_EQ(session->targetBundleId(), QStringLiteral("org.example.Editor"));
    EXPECT_EQ(session->sequenceOrdinal(), 2);
    EXPECT_EQ(session->armOrder(), 9u);
}

TEST_F(CaptureV2SessionTest, ARefusedArmFinishesTheSessionOnce)
{
    driver->accept = false;
    const auto session = makeSession();
    EXPECT_FALSE(session->start({}, nullptr));
    EXPECT_TRUE(session->isFinished());
    EXPECT_EQ(session->captureV2Handle(), nullptr);
    EXPECT_EQ(terminations, 1);
    // Nothing more reaches the engine or the owner.
    session->finalize(FinalizeTrigger::manual);
    session->abort(AbortCause::unattributedRearm);
    session->markTerminated();
    EXPECT_EQ(driver->calls, std::vector<std::string>{"arm"});
    EXPECT_EQ(terminations, 1);
}

TEST_F(CaptureV2SessionTest, EveryWayToTheEndCallsTheEngineAtMostOnceAndTheOwnerOnce)
{
    enum class End { finalize, abort, relay, mark };
    struct Case
    {
        const char* name;
        std::vector<End> ends;
        std::vector<std::string> engineCalls;
    };
    const Case cases[] = {
        {"finalize twice", {End::finalize, End::finalize}, {"arm", "finalize capacity_evicted"}},
        {"abort then finalize", {End::abort, End::finalize}, {"arm", "abort unattributed_rearm"}},
        {"the engine's row first", {End::relay, End::abort, End::finalize}, {"arm"}},
        {"closed as a predecessor", {End::mark, End::relay, End::abort}, {"arm"}},
        {"finalize then the engine's row", {End::finalize, End::relay}, {"arm", "finalize capacity_evicted"}},
    };
    for (const Case& c : cases) {
        driver->calls.clear();
        terminations = 0;
        const auto relay = CaptureV2TerminalRelay::make();
        const auto session = makeSession(CaptureV2TerminalRelay::terminalHandler(relay));
        relay->setSession(session);
        ASSERT_TRUE(session->start({}, nullptr));
        for (End end : c.ends) {
            switch (end) {
            case End::finalize:
                session->finalize(FinalizeTrigger::capacityEvicted);
                break;
            case End::abort:
                session->abort(AbortCause::unattributedRearm);
                break;
            case End::relay:
                // The sink's terminal handler, as its main-thread task runs it.
                session->captureV2().sink->onRow({});
                fdn::testing::runUntilIdle(clock);
                break;
            case End::mark:
                session->markTerminated();
                break;
            }
        }
        EXPECT_TRUE(session->isFinished()) << c.name;
        EXPECT_EQ(driver->calls, c.engineCalls) << c.name;
        EXPECT_EQ(terminations, 1) << c.name;
        // Finished sessions keep their handle.
        EXPECT_NE(session->captureV2Handle(), nullptr) << c.name;
    }
}

TEST_F(CaptureV2SessionTest, AnOwnerThatReentersTheSessionFromItsCallbackIsToldOnce)
{
    const auto session = makeSession();
    ASSERT_TRUE(session->start({}, nullptr));
    session->setOnTerminated([&] {
        ++terminations;
        session->finalize(FinalizeTrigger::manual);
        session->markTerminated();
    });
    // The engine's terminal row arrives while the finalize is still inside the engine.
    driver->duringCall = [&] { session->markTerminated(); };
    session->abort(AbortCause::bookendBreak);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(driver->calls, (std::vector<std::string>{"arm", "abort bookend_break"}));
}

TEST_F(CaptureV2SessionTest, MarkTerminatedWithoutAnOwnerOnlyFinishes)
{
    const auto session = makeSession();
    session->setOnTerminated(nullptr);
    session->markTerminated();
    EXPECT_TRUE(session->isFinished());
    EXPECT_EQ(driver->calls, std::vector<std::string>{});
}

TEST_F(CaptureV2SessionTest, TheRelayOfADestroyedSessionDoesNothingAndHoldsNoSession)
{
    const auto relay = CaptureV2TerminalRelay::make();
    std::weak_ptr<CaptureV2Session> gone;
    std::shared_ptr<DictationCaptureRowSink> sink;
    {
        auto session = makeSession(CaptureV2TerminalRelay::terminalHandler(relay));
        relay->setSession(session);
        gone = session;
        sink = session->captureV2().sink;
    }
    // The sink (held by the engine) and its relay keep no session alive.
    EXPECT_TRUE(gone.expired());
    sink->onRow({});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(terminations, 0);
}

TEST_F(CaptureV2SessionTest, ASessionReleasedOnAnotherThreadIsDestroyedOnTheMainThread)
{
    struct Witness
    {
        std::shared_ptr<QThread*> destroyedOn;
        ~Witness()
        {
            if (destroyedOn)
                *destroyedOn = QThread::currentThread();
        }
    };
    auto destroyedOn = std::make_shared<QThread*>(nullptr);
    auto witness = std::make_shared<Witness>();
    witness->destroyedOn = destroyedOn;
    auto session = makeSession([witness = std::move(witness)] {});
    std::thread other([moved = std::move(session)]() mutable { moved.reset(); });
    other.join();
    EXPECT_EQ(*destroyedOn, nullptr);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(*destroyedOn, QCoreApplication::instance()->thread());
}

TEST(CaptureV2SessionContext, TheWindowInSecondsBecomesMillisecondsOrIsRefused)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::pair<std::int64_t, std::optional<std::uint64_t>> cases[] = {
        {60, 60'000u},
        {0, 0u},
        {1, 1'000u},
        {-1, std::nullopt},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {largest / 1000, std::uint64_t(largest / 1000) * 1000},
        // Fits in signed seconds and in unsigned milliseconds.
        {largest, std::nullopt},
    };
    for (const auto& [seconds, milliseconds] : cases)
        EXPECT_EQ(CaptureV2SessionContext::timeoutMsForWindow(seconds), milliseconds) << seconds;
}

} // namespace
} // namespace vorela
