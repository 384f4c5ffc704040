#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace vorela {

namespace {

using Signal = void (DictationObservableState::*)();

// The cause's cases are defined with the secure-input hint, out of this folder's reach.
const SecureInputCause anyCause = static_cast<SecureInputCause>(3);

std::vector<Signal> allSignals()
{
    return {&DictationObservableState::stateChanged,
            &DictationObservableState::activationModeChanged,
            &DictationObservableState::lastTranscriptionChanged,
            &DictationObservableState::audioLevelChanged,
            &DictationObservableState::isCaptureLiveChanged,
            &DictationObservableState::isSilentChanged,
            &DictationObservableState::hasNoMicSignalChanged,
            &DictationObservableState::activeAppNameChanged,
            &DictationObservableState::activeAppBundleIdChanged,
            &DictationObservableState::formattingContextOverrideChanged,
            &DictationObservableState::lastSecureInputCauseChanged};
}

// Counts the change signals of one state object by the property they notify.
class SignalLog
{
public:
    explicit SignalLog(DictationObservableState& state)
    {
        const QMetaObject& meta = DictationObservableState::staticMetaObject;
        for (const Signal signal : allSignals()) {
            QByteArray name;
            for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
                if (meta.property(i).notifySignal() == QMetaMethod::fromSignal(signal))
                    name = meta.property(i).name();
            }
            EXPECT_FALSE(name.isEmpty()) << QMetaMethod::fromSignal(signal).methodSignature().constData()
                                         << " notifies no property";
            m_counts[name] = 0;
            QObject::connect(&state, signal, &state, [this, name] { ++m_counts[name]; });
        }
    }

    int count(const QByteArray& name) const { return m_counts.at(name); }
    int total() const
    {
        int sum = 0;
        for (const auto& [name, n] : m_counts)
            sum += n;
        return sum;
    }

private:
    std::map<QByteArray, int> m_counts;
};

TEST(DictationObservableStateTest, AFreshStateIsIdleCleanHandsFreeWithNothingKnown)
{
    const DictationObservableState state;
    EXPECT_EQ(state.state(), DictationState::idle(DictationIdleContext::clean()));
    EXPECT_EQ(state.activationMode(), DictationActivationMode::handsFree);
    EXPECT_FALSE(state.lastTranscription().has_value());
    EXPECT_EQ(state.audioLevel(), 0.0f);
    EXPECT_FALSE(state.isCaptureLive());
    EXPECT_FALSE(state.isSilent());
    EXPECT_FALSE(state.hasNoMicSignal());
    EXPECT_FALSE(state.activeAppName().has_value());
    EXPECT_FALSE(state.activeAppBundleId().has_value());
    EXPECT_FALSE(state.formattingContextOverride().has_value());
    EXPECT_FALSE(state.lastSecureInputCause().has_value());
}

struct WriteCase
{
    const char* property;
    std::function<void(DictationObservableState&)> write;
};

class ObservableWriteTest : public ::testing::TestWithParam<WriteCase>
{
};

// A changed value signals its own property once; the same value written again signals nothing.
TEST_P(ObservableWriteTest, ANewValueSignalsItsPropertyOnceAndARepeatNothing)
{
    DictationObservableState state;
    SignalLog log(state);

    GetParam().write(state);
    EXPECT_EQ(log.count(GetParam().property), 1);
    EXPECT_EQ(log.total(), 1) << "another property signalled";

    GetParam().write(state);
    EXPECT_EQ(log.count(GetParam().property), 1);
    EXPECT_EQ(log.total(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EveryComparedProperty, ObservableWriteTest,
    ::testing::Values(
        WriteCase{"state", [](DictationObservableState& s) { s.setState(DictationState::recording()); }},
        WriteCase{"activationMode",
                  [](DictationObservableState& s) { s.setActivationMode(DictationActivationMode::hold); }},
        WriteCase{"lastTranscription",
                  [](DictationObservableState& s) { s.setLastTranscription(QStringLiteral("hello")); }},
        WriteCase{"audioLevel", [](DictationObservableState& s) { s.setAudioLevel(0.25f); }},
        WriteCase{"isCaptureLive", [](DictationObservableState& s) { s.setIsCaptureLive(true); }},
        WriteCase{"isSilent", [](DictationObservableState& s) { s.setIsSilent(true); }},
        WriteCase{"hasNoMicSignal", [](DictationObservableState& s) { s.setHasNoMicSignal(true); }},
        WriteCase{"activeAppName", [](DictationObservableState& s) { s.setActiveAppName(QStringLiteral("gedit")); }},
        WriteCase{"activeAppBundleId",
                  [](DictationObservableState& s) { s.setActiveAppBundleId(QStringLiteral("org.gnome.gedit")); }},
        WriteCase{"lastSecureInputCause", [](DictationObservableState& s) { s.setLastSecureInputCause(anyCause); }}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.property); });

TEST(DictationObservableStateTest, EveryPropertyHasItsOwnChangeSignal)
{
    const QMetaObject& meta = DictationObservableState::staticMetaObject;
    ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 11);
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
        EXPECT_EQ(property.notifySignal().name(), QByteArray(property.name()) + "Changed") << property.name();
    }
}

TEST(DictationObservableStateTest, AnIdleReasonIsPartOfTheState)
{
    DictationObservableState state;
    SignalLog log(state);
    state.setState(DictationState::idle(DictationIdleContext::error(DictationError::startFailed)));
    state.setState(DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)));
    state.setState(DictationState::idle(DictationIdleContext::error(DictationError::noMicSignal)));
    EXPECT_EQ(log.count("state"), 2);
}

TEST(DictationObservableStateTest, ANaNLevelSignalsEveryTime)
{
    DictationObservableState state;
    SignalLog log(state);
    state.setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    state.setAudioLevel(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(log.count("audioLevel"), 2);
    EXPECT_TRUE(std::isnan(state.audioLevel()));
}

TEST(DictationObservableStateTest, EveryFormattingOverrideWriteSignalsAbsentOverAbsentToo)
{
    DictationObservableState state;
    SignalLog log(state);
    state.setFormattingContextOverride(std::nullopt);
    EXPECT_EQ(log.count("formattingContextOverride"), 1);
    TranscriptFormatting::FormattingContext email;
    email.kind = TranscriptFormatting::FormattingContext::Kind::email;
    state.setFormattingContextOverride(email);
    state.setFormattingContextOverride(email);
    EXPECT_EQ(log.count("formattingContextOverride"), 3);
    EXPECT_EQ(log.total(), 3);
}

// --- The publisher ---

// Every value a stream got, once its publisher is gone.
template<typename T>
std::vector<T> received(fdn::AsyncStream<T>& stream)
{
    return fdn::testing::runTask(fdn::testing::drain(stream));
}

StateEventSnapshot snapshotWith(QString transcript, float level)
{
    StateEventSnapshot snapshot;
    snapshot.sessionId = QUuid::createUuid();
    snapshot.appName = QStringLiteral("gedit");
    snapshot.bundleId = QStringLiteral("org.gnome.gedit");
    snapshot.lastTranscription = std::move(transcript);
    snapshot.audioLevel = level;
    snapshot.activationMode = DictationActivationMode::hold;
    return snapshot;
}

class DictationStatePublisherTest : public ::testing::Test
{
protected:
    std::unique_ptr<DictationStatePublisher> publisher = std::make_unique<DictationStatePublisher>();
};

TEST_F(DictationStatePublisherTest, ARepeatedStateIsSentOnceUnlessForced)
{
    auto states = publisher->stateBroadcaster.subscribe();
    auto events = publisher->stateEventBroadcaster.subscribe();
    const StateEventSnapshot first = snapshotWith(QStringLiteral("one"), 0.1f);

    EXPECT_TRUE(publisher->publish(DictationState::recording(), first, false));
    // A new transcript and level alone are no news.
    EXPECT_FALSE(publisher->publish(DictationState::recording(), snapshotWith(QStringLiteral("two"), 0.2f), false));
    EXPECT_EQ(publisher->lastPublicState(), DictationState::recording());
    EXPECT_TRUE(publisher->publish(DictationState::recording(), snapshotWith(QStringLiteral("three"), 0.3f), true));
    publisher.reset();

    EXPECT_EQ(received(states),
              (std::vector<DictationState>{DictationState::recording(), DictationState::recording()}));
    const std::vector<DictationStateEvent> got = received(events);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].state, DictationState::recording());
    EXPECT_EQ(got[0].snapshot.sessionId, first.sessionId);
    EXPECT_EQ(got[0].snapshot.appName, first.appName);
    EXPECT_EQ(got[0].snapshot.bundleId, first.bundleId);
    EXPECT_EQ(got[0].snapshot.lastTranscription, std::optional<QString>(QStringLiteral("one")));
    EXPECT_EQ(got[0].snapshot.audioLevel, 0.1f);
    EXPECT_EQ(got[0].snapshot.activationMode, DictationActivationMode::hold);
    EXPECT_EQ(got[1].snapshot.lastTranscription, std::optional<QString>(QStringLiteral("three")));
}

TEST_F(DictationStatePublisherTest, AnotherIdleReasonIsAChange)
{
    auto states = publisher->stateBroadcaster.subscribe();
    const DictationState failed = DictationState::idle(DictationIdleContext::error(DictationError::startFailed));
    EXPECT_FALSE(publisher->publish(DictationState::idle(), {}, false)) << "the publisher starts idle and clean";
    EXPECT_TRUE(publisher->publish(failed, {}, false));
    EXPECT_TRUE(publisher->publish(DictationState::idle(), {}, false));
    publisher.reset();
    EXPECT_EQ(received(states), (std::vector<DictationState>{failed, DictationState::idle()}));
}

TEST_F(DictationStatePublisherTest, ALateSubscriberGetsOnlyWhatFollows)
{
    publisher->publish(DictationState::recording(), {}, false);
    auto states = publisher->stateBroadcaster.subscribe();
    auto events = publisher->stateEventBroadcaster.subscribe();
    publisher->publish(DictationState::transcribing(), {}, false);
    publisher.reset();
    EXPECT_EQ(received(states), std::vector<DictationState>{DictationState::transcribing()});
    const std::vector<DictationStateEvent> got = received(events);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, DictationState::transcribing());
}

TEST_F(DictationStatePublisherTest, ASubscriberThatStopsLeavesTheOthersReceiving)
{
    auto staying = publisher->stateEventBroadcaster.subscribe();
    auto leaving = publisher->stateEventBroadcaster.subscribe();
    publisher->publish(DictationState::recording(), {}, false);
    leaving.cancel();
    publisher->publish(DictationState::transcribing(), {}, false);
    publisher->publish(DictationState::inserting(), {}, false);
    EXPECT_EQ(publisher->stateEventBroadcaster.subscriberCount(), 1u);
    publisher.reset();

    std::vector<DictationState> states;
    for (const DictationStateEvent& event : received(staying))
        states.push_back(event.state);
    EXPECT_EQ(states,
              (std::vector<DictationState>{DictationState::recording(), DictationState::transcribing(),
                                           DictationState::inserting()}));
}

} // namespace
} // namespace vorela
