#include "Settings/setting.h"

#include "log_capture.h"

#include "Foundation/oneshot.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimeZone>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;

namespace {

// A persistence closure that records every write; a write may be held inside the closure.
struct Persistence
{
    struct Write
    {
        QString key;
        JSONValue value;
    };
    std::shared_ptr<std::vector<Write>> started = std::make_shared<std::vector<Write>>();
    std::shared_ptr<std::vector<Write>> finished = std::make_shared<std::vector<Write>>();
    std::shared_ptr<std::optional<fdn::OneShot<bool>>> gate = std::make_shared<std::optional<fdn::OneShot<bool>>>();
    std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
    std::shared_ptr<std::vector<QThread*>> threads = std::make_shared<std::vector<QThread*>>();

    SettingsPersistOperation operation() const
    {
        return [started = started, finished = finished, gate = gate, failure = failure,
                threads = threads](QString key, JSONValue value, std::stop_token) -> QCoro::Task<void> {
            threads->push_back(QThread::currentThread());
            started->push_back({key, value});
            if (*gate) {
                auto shot = **gate;
                co_await shot.wait();
            }
            if (*failure)
                std::rethrow_exception(*failure);
            finished->push_back({std::move(key), std::move(value)});
        };
    }
    void hold() { gate->emplace(); }
    void release()
    {
        auto shot = **gate;
        gate->reset();
        shot.resolve(true);
    }
};

template<typename T>
std::vector<T> drain(fdn::AsyncStream<T>& stream)
{
    std::vector<T> values;
    runUntilIdle();
    for (;;) {
        auto next = stream.next();
        if (!next.await_ready())
            break;
        auto value = next.await_resume();
        if (!value)
            break;
        values.push_back(*value);
    }
    return values;
}

TEST(SettingTest, EqualSetChangesNothing)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    auto stream = setting->stream();
    EXPECT_EQ(drain(stream), std::vector<bool>{false});

    runTask(setting->set(false));
    runUntilIdle();
    EXPECT_TRUE(drain(stream).empty());
    EXPECT_EQ(setting->valueRevision(), 0u);
    EXPECT_FALSE(setting->isStored());
    EXPECT_TRUE(persistence.started->empty());

    runTask(setting->set(true));
    runUntilIdle();
    EXPECT_EQ(drain(stream), std::vector<bool>{true});
    EXPECT_EQ(setting->valueRevision(), 1u);
    EXPECT_TRUE(setting->isStored());
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(persistence.finished->at(0).key, QStringLiteral("dictation.autoCopy"));
    EXPECT_EQ(persistence.finished->at(0).value, JSONValue(true));
}

TEST(SettingTest, StreamOfAnUnchangedSettingYieldsOnlyTheCurrentValue)
{
    auto setting = Setting<QString>::create(QStringLiteral("playback.voiceId"), QStringLiteral("mervane"));
    auto stream = setting->stream();
    EXPECT_EQ(drain(stream), std::vector<QString>{QStringLiteral("mervane")});
}

TEST(SettingTest, CanonicallyEquivalentTextIsAnEqualValue)
{
    auto setting = Setting<QString>::create(QStringLiteral("playback.voiceId"), QStringLiteral("caf\u00e9"));
    runTask(setting->set(QStringLiteral("cafe\u0301")));
    EXPECT_EQ(setting->valueRevision(), 0u);
}

TEST(SettingTest, ChangesWhileDetachedAreWrittenOnceOnAttach)
{
    auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
    runTask(setting->set(1));
    runTask(setting->set(2));
    runTask(setting->set(3));
    EXPECT_TRUE(setting->hasPendingChange());

    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    runUntilIdle();
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(persistence.finished->at(0).value, JSONValue(3));
    EXPECT_FALSE(setting->hasPendingChange());

    // Attaching again replaces the closure without writing.
    Persistence second;
    runTask(setting->attachPersistence(second.operation()));
    runUntilIdle();
    EXPECT_TRUE(second.started->empty());
}

TEST(SettingTest, SyncDropsAPendingChange)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    runTask(setting->set(true));
    auto stream = setting->stream();
    drain(stream);

    runTask(setting->sync({}));
    EXPECT_FALSE(setting->value());
    EXPECT_FALSE(setting->isStored());
    EXPECT_EQ(drain(stream), std::vector<bool>{false});

    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    runUntilIdle();
    EXPECT_TRUE(persistence.started->empty());
}

TEST(SettingTest, UndecodableStoredValueFallsBackAndIsNotRewrittenUntilChanged)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.soundEffects"), true);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    runTask(setting->set(false));
    runUntilIdle();
    persistence.started->clear();
    persistence.finished->clear();

    settings_testing::clearCapturedLines();
    runTask(setting->sync({{QStringLiteral("dictation.soundEffects"), JSONValue("yes")}}));
    runUntilIdle();
    ASSERT_EQ(settings_testing::capturedLines().size(), 1);
    EXPECT_EQ(settings_testing::capturedLines()[0].level, fdn::LogLevel::error);
    EXPECT_TRUE(settings_testing::capturedLines()[0].message.startsWith(
        QStringLiteral("Failed to decode setting 'dictation.soundEffects': ")));
    EXPECT_TRUE(setting->value());
    EXPECT_FALSE(setting->isStored());
    EXPECT_TRUE(persistence.started->empty());

    runTask(setting->set(false));
    runUntilIdle();
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(persistence.finished->at(0).value, JSONValue(false));
}

TEST(SettingTest, StoredValueIsLoadedAsStored)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    runTask(setting->sync(
        {{QStringLiteral("dictation.autoCopy"), JSONValue(true)}, {QStringLiteral("other"), JSONValue(1)}}));
    EXPECT_TRUE(setting->value());
    EXPECT_TRUE(setting->isStored());
    EXPECT_EQ(setting->valueRevision(), 1u);
}

// Each value type: its JSON form in the snapshot, and the way back.
template<typename T>
void expectRoundTrip(T value, JSONValue expected)
{
    auto setting = Setting<T>::create(QStringLiteral("area.key"), T{});
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    runTask(setting->set(value));
    runUntilIdle();
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(persistence.finished->at(0).value, expected);

    auto other = Setting<T>::create(QStringLiteral("area.key"), T{});
    runTask(other->sync({{QStringLiteral("area.key"), expected}}));
    EXPECT_TRUE(setting_detail::valuesEqual(other->value(), value));
    EXPECT_TRUE(other->isStored());
}

TEST(SettingTest, ValueTypesKeepTheirJsonForms)
{
    expectRoundTrip<qint64>(1234567, JSONValue(1234567));
    expectRoundTrip<double>(2.25, JSONValue(2.25));
    expectRoundTrip<float>(1.1f, JSONValue(1.1));
    expectRoundTrip<QString>(QStringLiteral("en-US"), JSONValue("en-US"));
    expectRoundTrip<std::vector<double>>({10.5, -3}, JSONValue(JSONValue::Array{10.5, -3}));
    expectRoundTrip<std::vector<QString>>({QStringLiteral("de"), QStringLiteral("fr")},
                                          JSONValue(JSONValue::Array{"de", "fr"}));
    // Dates are seconds since 2001-01-01 00:00:00 UTC.
    expectRoundTrip<QDateTime>(QDateTime(QDate(2001, 1, 2), QTime(0, 0), QTimeZone::utc()), JSONValue(86400));
}

TEST(SettingTest, FloatReadFromAJsonNumber)
{
    auto setting = Setting<float>::create(QStringLiteral("playback.speedRate"), 1.0f);
    runTask(setting->sync({{QStringLiteral("playback.speedRate"), JSONValue(1.5)}}));
    EXPECT_EQ(setting->value(), 1.5f);
}

TEST(SettingTest, ValueWithoutJsonFormIsKeptInMemoryButNotWritten)
{
    auto setting = Setting<double>::create(QStringLiteral("dictation.inputVolumeLevel"), 1.0);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    settings_testing::clearCapturedLines();
    runTask(setting->set(std::numeric_limits<double>::infinity()));
    runUntilIdle();
    EXPECT_EQ(settings_testing::capturedMessages(),
              QStringList{QStringLiteral("Failed to encode setting 'dictation.inputVolumeLevel' for persistence")});
    EXPECT_TRUE(std::isinf(setting->value()));
    EXPECT_TRUE(persistence.started->empty());
}

TEST(SettingTest, QuickChangesSkipWritesThatHaveNotBegun)
{
    auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    persistence.hold();
    runTask(setting->set(1));
    runUntilIdle();
    ASSERT_EQ(persistence.started->size(), 1u); // A is inside the closure

    runTask(setting->set(2));
    runTask(setting->set(3));
    runUntilIdle();
    EXPECT_EQ(persistence.started->size(), 1u); // nothing overtakes A

    persistence.release();
    runUntilIdle();
    ASSERT_EQ(persistence.started->size(), 2u);
    EXPECT_EQ(persistence.started->at(1).value, JSONValue(3)); // B never reached the closure
    ASSERT_EQ(persistence.finished->size(), 2u);
    EXPECT_EQ(persistence.finished->at(0).value, JSONValue(1));
    EXPECT_EQ(persistence.finished->at(1).value, JSONValue(3));
}

TEST(SettingTest, DetachWaitsForTheWriteInsideTheClosure)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    persistence.hold();
    runTask(setting->set(true));
    runUntilIdle();
    ASSERT_EQ(persistence.started->size(), 1u);

    bool detached = false;
    auto detach = [&]() -> QCoro::Task<void> {
        co_await setting->detachPersistence();
        detached = true;
    };
    auto task = detach();
    runUntilIdle();
    EXPECT_FALSE(detached);
    persistence.release();
    runUntilIdle();
    EXPECT_TRUE(detached);
    EXPECT_EQ(persistence.finished->size(), 1u);

    runTask(setting->set(false));
    runUntilIdle();
    EXPECT_EQ(persistence.started->size(), 1u);
    EXPECT_TRUE(setting->hasPendingChange());
}

TEST(SettingTest, ChangeMadeOnAWorkerThreadIsWrittenAfterThatThreadEnded)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));
    {
        fdn::EventLoopThread worker(QStringLiteral("settings.worker"));
        fdn::OneShot<bool> changed;
        worker.executor().post([setting, changed] {
            setting->set(true);
            changed.resolve(true);
        });
        ASSERT_TRUE(changed.waitBlocking(std::chrono::seconds(5)));
        worker.stop();
    }
    runUntilIdle();
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(persistence.finished->at(0).value, JSONValue(true));
    EXPECT_EQ(persistence.threads->at(0), QCoreApplication::instance()->thread());
}

TEST(SettingTest, FailedWriteIsNotRetried)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    Persistence persistence;
    *persistence.failure = std::make_exception_ptr(std::runtime_error("disk full"));
    runTask(setting->attachPersistence(persistence.operation()));
    settings_testing::clearCapturedLines();
    runTask(setting->set(true));
    runUntilIdle();
    EXPECT_EQ(persistence.started->size(), 1u);
    EXPECT_TRUE(persistence.finished->empty());
    EXPECT_TRUE(setting->value());
    EXPECT_EQ(settings_testing::capturedMessages(),
              QStringList{QStringLiteral("Failed to persist setting 'dictation.autoCopy': disk full")});
}

TEST(SettingTest, CancelledWriteIsNotLogged)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    Persistence persistence;
    *persistence.failure = std::make_exception_ptr(fdn::CancellationError());
    runTask(setting->attachPersistence(persistence.operation()));
    settings_testing::clearCapturedLines();
    runTask(setting->set(true));
    runUntilIdle();
    EXPECT_EQ(persistence.started->size(), 1u);
    EXPECT_TRUE(settings_testing::capturedLines().isEmpty());
}

TEST(SettingTest, ObserveDeliversOnTheMainThreadUntilCancelled)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    std::vector<bool> seen;
    auto task = setting->observe([&](const bool& v) { seen.push_back(v); });
    runUntilIdle();
    runTask(setting->set(true));
    runUntilIdle();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));

    task.cancel();
    runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    runTask(setting->set(false));
    runUntilIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(SettingTest, ObserveOfAReleasedSettingEndsWithoutCallingTheHandler)
{
    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    bool called = false;
    auto task = setting->observe([&](const bool&) { called = true; });
    setting.reset();
    runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(called);
}

TEST(SettingTest, ForEachValueEndsOnCancellation)
{
    auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
    std::vector<qint64> seen;
    std::stop_source stop;
    bool ended = false;
    auto loop = [&]() -> QCoro::Task<void> {
        auto record = [&](qint64 v) -> QCoro::Task<void> {
            seen.push_back(v);
            co_return;
        };
        co_await setting->forEachValue(std::move(record), stop.get_token());
        ended = true;
    };
    auto task = loop();
    runUntilIdle();
    runTask(setting->set(7));
    runUntilIdle();
    stop.request_stop();
    runUntilIdle();
    EXPECT_TRUE(ended);
    EXPECT_EQ(seen, (std::vector<qint64>{0, 7}));
}

TEST(SettingTest, UpdateAnswersWhetherTheValueWasWritten)
{
    using Codes = std::vector<QString>;
    auto setting = Setting<Codes>::create(QStringLiteral("dictation.selectedLanguageCodes"), Codes{});
    Persistence persistence;
    runTask(setting->attachPersistence(persistence.operation()));

    EXPECT_TRUE(runTask(setting->update(Codes{QStringLiteral("en")})));
    ASSERT_EQ(persistence.finished->size(), 1u);
    EXPECT_EQ(setting->value(), Codes{QStringLiteral("en")});
    EXPECT_TRUE(setting->isStored());

    // An equal value is written again, so the answer still says it is stored.
    EXPECT_TRUE(runTask(setting->update(Codes{QStringLiteral("en")})));
    EXPECT_EQ(persistence.finished->size(), 2u);
    EXPECT_EQ(setting->valueRevision(), 1u);
}

TEST(SettingTest, UpdateThatCannotBeWrittenTakesTheChangeBack)
{
    struct Case
    {
        const char* name;
        bool attached;
        bool failing;
    };
    for (const Case& c : {Case{"no persistence", false, false}, Case{"failing write", true, true}}) {
        SCOPED_TRACE(c.name);
        auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
        Persistence persistence;
        if (c.failing)
            *persistence.failure = std::make_exception_ptr(std::runtime_error("disk full"));
        if (c.attached)
            runTask(setting->attachPersistence(persistence.operation()));
        auto stream = setting->stream();

        EXPECT_FALSE(runTask(setting->update(4)));
        EXPECT_EQ(setting->value(), 0);
        EXPECT_FALSE(setting->isStored());
        EXPECT_FALSE(setting->hasPendingChange());
        EXPECT_EQ(setting->valueRevision(), 2u);
        EXPECT_EQ(drain(stream), (std::vector<qint64>{0, 4, 0}));
        EXPECT_TRUE(persistence.finished->empty());
    }
}

TEST(SettingTest, FailedUpdateKeepsANewerChange)
{
    auto setting = Setting<qint64>::create(QStringLiteral("playback.ttsEngine"), 0);
    Persistence persistence;
    *persistence.failure = std::make_exception_ptr(std::runtime_error("disk full"));
    runTask(setting->attachPersistence(persistence.operation()));
    persistence.hold();

    std::optional<bool> answer;
    auto update = [&]() -> QCoro::Task<void> { answer = co_await setting->update(4); };
    auto task = update();
    runUntilIdle();
    ASSERT_EQ(persistence.started->size(), 1u);
    runTask(setting->set(9));
    persistence.release();
    runUntilIdle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(setting->value(), 9);
}

} // namespace
