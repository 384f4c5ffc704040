#include "Composition/edit_capture_registrations.h"

#include "EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/capture_report_fake.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(EditCaptureRegistrations, TheSharedOutboxLivesInTheCaptureFolderAndAsksTheSignedInUserForItsToken)
{
    QTemporaryDir root;
    fdn::paths::ScopedRootOverride paths(root.path());
    Platform::ServiceFakes::CaptureReportFake service;
    qputenv("VORELA_CAPTURE_REPORT_BASE_URL", service.baseUrl().toString().toUtf8());
    settings_testing::ObserverContainer fixture;
    auto telemetry = std::make_shared<testing::RecordingTelemetry>();
    fixture.container.replaceInstance<AppObservability>(appObservabilityKey,
                                                        std::make_shared<DefaultAppObservability>(telemetry));

    auto outbox = fixture.container.resolve(captureRowOutboxKey);
    EXPECT_EQ(outbox, fixture.container.resolve(captureRowOutboxKey));
    ASSERT_TRUE(outbox->append(testing::captureRow(QStringLiteral("cap-1")), QStringLiteral("uid-a")));
    EXPECT_TRUE(QFileInfo::exists(CaptureRowOutbox::defaultDatabasePath()));
    EXPECT_TRUE(CaptureRowOutbox::defaultDatabasePath().startsWith(root.path()));

    // Nobody is signed in: the row stays queued and nothing is sent.
    fdn::testing::runTask(outbox->deliverNow(QStringLiteral("cap-1")));
    EXPECT_TRUE(service.requests().empty());
    ASSERT_EQ(telemetry->events.size(), 2u);
    EXPECT_EQ(telemetry->events[0].name().rawValue.toStdString(), "dictation.capture_outbox.queued");
    EXPECT_EQ(telemetry->events[1].name().rawValue.toStdString(), "dictation.capture_outbox.failed_or_retry");
    auto load = [&] { return outbox->loadEntriesLocked(); };
    EXPECT_EQ(outbox->ioQueue().sync(load).size(), 1u);
    qunsetenv("VORELA_CAPTURE_REPORT_BASE_URL");
}

} // namespace
} // namespace vorela
