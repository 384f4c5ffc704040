#include "ShortcutsKit/shortcut_recording_session.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ShortcutsKit {
namespace {

using namespace std::chrono_literals;

constexpr int kKey = 40;
constexpr int jKey = 38;

struct Owner
{
    std::vector<std::string> log;
};

class ShortcutRecordingSessionTest : public fdn::testing::FakeClockTest
{
protected:
    using Session = ShortcutRecordingSession<Owner, QString>;

    void SetUp() override
    {
        ShortcutRecorderPlatform platform;
        platform.localMonitors = monitors;
        platform.clock = &clock;
        recorder = std::make_shared<ShortcutRecorder<QString>>(std::move(platform));
        recorder->setOnCancelled([this] { recorderCalls.push_back("cancelled"); });
        recorder->setOnRecordingActiveChanged(
            [this](bool active) { recorderCalls.push_back(active ? "active:true" : "active:false"); });
        session = std::make_unique<Session>(recorder);
    }

    void TearDown() override
    {
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }

    // Records command + `keyCode` for `field`.
    void commit(const QString& field, int keyCode)
    {
        recorder->startRecording(field, false);
        monitors->deliver({LocalKeyEventType::keyDown, keyCode, EventModifierFlag::command});
    }

    // A handler that logs each pair, tagged, into the owner.
    static Session::Handler logging(std::string tag)
    {
        return [tag](std::shared_ptr<Owner> owner, QString field, KeyComboPtr combo) -> QCoro::Task<void> {
            owner->log.push_back(tag + ":" + field.toStdString() + ":" + std::to_string(combo->keyCode()));
            co_return;
        };
    }

    std::shared_ptr<FakeLocalKeyMonitors> monitors = std::make_shared<FakeLocalKeyMonitors>();
    std::shared_ptr<ShortcutRecorder<QString>> recorder;
    std::unique_ptr<Session> session;
    std::vector<std::string> recorderCalls;
};

TEST_F(ShortcutRecordingSessionTest, APairCommittedBeforeTheListenerRunsIsStillDelivered)
{
    auto owner = std::make_shared<Owner>();
    session->startListening(owner, logging("h"));
    commit(QStringLiteral("dictation"), kKey);
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(owner->log, (std::vector<std::string>{"h:dictation:40"}));
    EXPECT_TRUE(session->isListening());
}

TEST_F(ShortcutRecordingSessionTest, AReplacedListenerEndingLateLeavesTheNewOneListening)
{
    auto owner = std::make_shared<Owner>();
    fdn::Clock* fake = &clock;
    // The first listener is inside its handler when it is replaced, and ends after the second began.
    session->startListening(owner, [fake](std::shared_ptr<Owner> o, QString, KeyComboPtr) -> QCoro::Task<void> {
        co_await fake->sleep(1s);
        o->log.push_back("first done");
    });
    commit(QStringLiteral("a"), kKey);
    fdn::testing::runUntilIdle(clock);
    session->startListening(owner, logging("second"));
    fdn::testing::runUntilIdle(clock);
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(owner->log, (std::vector<std::string>{"first done"}));
    EXPECT_TRUE(session->isListening());
    commit(QStringLiteral("b"), jKey);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"first done", "second:b:38"}));
}

TEST_F(ShortcutRecordingSessionTest, StoppingCancelsARecordingInProgress)
{
    auto owner = std::make_shared<Owner>();
    session->startListening(owner, logging("h"));
    fdn::testing::runUntilIdle(clock);
    recorder->startRecording(QStringLiteral("f"), false);

    session->stopListening();

    EXPECT_FALSE(session->isListening());
    EXPECT_EQ(recorderCalls, (std::vector<std::string>{"active:true", "active:false", "cancelled"}));
    commit(QStringLiteral("f"), kKey);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(owner->log.empty());
    EXPECT_FALSE(session->isListening());
}

TEST_F(ShortcutRecordingSessionTest, StoppingWhileIdleTouchesNoRecording)
{
    session->stopListening();
    EXPECT_FALSE(session->isListening());
    EXPECT_TRUE(recorderCalls.empty());
}

TEST_F(ShortcutRecordingSessionTest, AGoneOwnerEndsTheListener)
{
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weakOwner = owner;
    int handled = 0;
    session->startListening(owner, [&handled](std::shared_ptr<Owner>, QString, KeyComboPtr) -> QCoro::Task<void> {
        ++handled;
        co_return;
    });
    fdn::testing::runUntilIdle(clock);
    owner.reset();

    commit(QStringLiteral("f"), kKey);
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(weakOwner.expired());
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(session->isListening());
}

TEST_F(ShortcutRecordingSessionTest, PairsWaitForTheHandlerOfTheOneBefore)
{
    auto owner = std::make_shared<Owner>();
    fdn::Clock* fake = &clock;
    session->startListening(owner, [fake](std::shared_ptr<Owner> o, QString field, KeyComboPtr) -> QCoro::Task<void> {
        o->log.push_back("begin " + field.toStdString());
        co_await fake->sleep(1s);
        o->log.push_back("end " + field.toStdString());
    });
    commit(QStringLiteral("a"), kKey);
    commit(QStringLiteral("b"), jKey);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"begin a"}));

    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"begin a", "end a", "begin b"}));
    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(owner->log, (std::vector<std::string>{"begin a", "end a", "begin b", "end b"}));
}

TEST_F(ShortcutRecordingSessionTest, ReleasingTheSessionCancelsTheRecording)
{
    auto owner = std::make_shared<Owner>();
    session->startListening(owner, logging("h"));
    recorder->startRecording(QStringLiteral("f"), false);

    session.reset();

    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorderCalls, (std::vector<std::string>{"active:true", "active:false", "cancelled"}));
}

} // namespace
} // namespace ShortcutsKit
