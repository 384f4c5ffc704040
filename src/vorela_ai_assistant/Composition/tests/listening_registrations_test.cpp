#include "Composition/listening_registrations.h"

#include "Database/Listening/tests/listening_test_support.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(ListeningRegistrations, OneSessionServiceFollowsTheRegisteredPlaybackAndReportsThroughTheRegisteredTracker)
{
    fdn::ServiceContainer container;
    auto audio = std::make_shared<tests::FakeAudioService>();
    container.replaceInstance<playback::AudioServiceProtocol>(playback::audioServiceKey, audio);
    tests::RecordedEvents recorded;
    container.replaceInstance(analyticsServiceKey, recorded.service);

    const auto service = container.resolve(listeningSessionServiceKey);
    EXPECT_EQ(service, container.resolve(listeningSessionServiceKey));
    EXPECT_EQ(&service->tracker(), container.resolve(listeningEventTrackerKey).get());

    service->startSession(QStringLiteral("Read this"), QStringLiteral("app"), std::nullopt);
    audio->changeState(playback::AudioState::playing);
    audio->speak(4);
    audio->changeState(playback::AudioState::idle);
    EXPECT_EQ(recorded.names(),
              (QStringList{QStringLiteral("Listening Started"), QStringLiteral("Text Listened"),
                           QStringLiteral("Listening Finished")}));
}

} // namespace
} // namespace vorela
