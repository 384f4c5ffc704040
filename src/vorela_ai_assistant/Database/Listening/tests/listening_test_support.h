#pragma once

#include "Database/Listening/listening_session_service.h"

#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Playback/testing/stub_audio_service.h"

#include "VoiceKit/testing/test_voices.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::tests {

using fdn::testing::runUntilIdle;
using playback::AudioState;

class TestVoice final : public voicekit::testing::TestVoice
{
public:
    TestVoice(QString id, QString name, QString provider, QString locale)
        : voicekit::testing::TestVoice({.id = std::move(id),
                                        .name = std::move(name),
                                        .provider = std::move(provider),
                                        .locale = vms::Locale(locale)})
    {
    }
};

inline speech::VoiceRef voice(const QString& id)
{
    return std::make_shared<TestVoice>(id, id + QStringLiteral(" name"), QStringLiteral("vorela"),
                                       QStringLiteral("en-US"));
}

// The playback service's public face, scripted by the test: each change is sent on its stream
// and delivered before the call returns.
class FakeAudioService final : public playback::testing::StubAudioService
{
public:
    fdn::AsyncStream<AudioState> statePublisher() override { return states.subscribe(stateValue); }
    fdn::AsyncStream<float> speedPublisher() override { return speeds.subscribe(); }
    fdn::AsyncStream<QString> voiceIdPublisher() override { return voiceIds.subscribe(); }
    fdn::AsyncStream<qint64> spokenCharacterOffsetPublisher() override { return offsets.subscribe(); }
    fdn::AsyncStream<std::monostate> cancellationPublisher() override { return cancellations.subscribe(); }
    AudioState state() const override { return stateValue; }
    speech::VoiceRef currentVoice() const override { return voiceValue; }
    float currentRate() const override { return rate; }
    qint64 currentSpokenOffset() const override { return offset; }

    // Repeated states are dropped, as the service's stream does.
    void changeState(AudioState next)
    {
        if (next == stateValue)
            return;
        stateValue = next;
        states.send(next);
        runUntilIdle();
    }
    void speak(qint64 spoken)
    {
        offset = spoken;
        offsets.send(spoken);
        runUntilIdle();
    }
    void changeVoice(speech::VoiceRef next)
    {
        voiceValue = std::move(next);
        voiceIds.send(voiceValue ? voiceValue->voiceID() : QString());
        runUntilIdle();
    }
    void changeRate(float next)
    {
        rate = next;
        speeds.send(next);
        runUntilIdle();
    }
    void cancel()
    {
        cancellations.send(std::monostate{});
        runUntilIdle();
    }

    AudioState stateValue = AudioState::idle;
    speech::VoiceRef voiceValue;
    float rate = 1.0f;
    qint64 offset = 0;
    fdn::Broadcaster<AudioState> states;
    fdn::Broadcaster<float> speeds;
    fdn::Broadcaster<QString> voiceIds;
    fdn::Broadcaster<qint64> offsets;
    fdn::Broadcaster<std::monostate> cancellations;
};

// An analytics service whose backend records what reaches it; parameters read as texts.
class RecordedEvents
{
public:
    struct Event
    {
        QString name;
        std::map<QString, QString> properties;

        QString operator[](const char* key) const
        {
            const auto found = properties.find(QString::fromLatin1(key));
            return found == properties.end() ? QStringLiteral("<missing>") : found->second;
        }
    };

    RecordedEvents()
    {
        service->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                            QStringLiteral("VENDOR"));
    }

    std::vector<Event> events() const
    {
        std::vector<Event> out;
        for (const auto& recorded : backend->events) {
            Event event{recorded.name, {}};
            for (const auto& [key, value] : recorded.properties) {
                if (const auto* text = std::get_if<QString>(&value.storage()))
                    event.properties[key] = *text;
                else
                    event.properties[key] = QStringLiteral("<not text>");
            }
            out.push_back(std::move(event));
        }
        return out;
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& recorded : backend->events)
            out.append(recorded.name);
        return out;
    }
    Event last(const QString& name) const
    {
        const auto all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->name == name)
                return *it;
        }
        ADD_FAILURE() << "no event " << name.toStdString();
        return {};
    }
    void clear() { backend->events.clear(); }

    std::shared_ptr<AnalyticsService> service = std::make_shared<AnalyticsService>([] {
        return AnalyticsDeviceValues{QStringLiteral("1"), QStringLiteral("en_US"), QStringLiteral("US"),
                                     QStringLiteral("test")};
    });
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
};

} // namespace vorela::tests
