// The engine-backed pipeline as the composition root builds it: the container's outbox, driver and
// sequence telemetry, the signed-in user as the owner of its rows and the application's version
// in their headers.
#include "Composition/edit_capture_v2_pipeline.h"

#include "Composition/edit_capture_registrations.h"
#include "Dictation/EditCapture/Arming/tests/arming_test_support.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/testing/run.h"
#include "Composition/authentication_module_entry.h"
#include "AuthenticationModule/testing/fake_current_user_interactor.h"
#include "Telemetry/Service/app_environment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(EditCaptureV2Pipeline, ItsRowsGoToTheSharedOutboxOwnedByTheSignedInUser)
{
    QTemporaryDir root;
    fdn::ServiceContainer container(QStringLiteral("test"));
    auto poster = std::make_shared<testing::ScriptedPoster>();
    poster->answerByDefault(CapturePostOutcome::keepQueued());
    auto outbox = std::make_shared<CaptureRowOutbox>(root.filePath(QStringLiteral("outbox.sqlite")), poster, 500,
                                                     std::make_shared<testing::NoObservability>());
    container.replaceInstance<CaptureRowOutbox>(captureRowOutboxKey, outbox);
    auto driver = std::make_shared<testing::RecordingCaptureDriver>();
    container.replaceInstance<OracleCaptureDriving>(oracleCaptureDriverKey, driver);
    auto observations = std::make_shared<testing::KeptSequenceObservations>();
    container.replaceInstance<CaptureV2SequenceObservability>(captureV2SequenceObservabilityKey, observations);
    // The signed-in user as the account module, which the container hands out, knows it.
    container.replaceInstance(
        authenticationModuleKey,
        AuthenticationModule::assemblyWith(std::make_shared<AuthenticationModule::FakeCurrentUserInteractor>(
            std::make_shared<AuthenticationModule::User>(QStringLiteral("uid-a"), std::nullopt, std::nullopt,
                                                         std::nullopt, false, false, nullptr))));

    const std::shared_ptr<DictationEditCaptureV2Service> service = makeDictationEditCaptureV2Service(container);
    const SessionID session = SessionID::make();
    service->noteUnresolvedInsertion(QStringLiteral("server-1"), QStringLiteral("org.example.Text"), session,
                                     EditCaptureInvalidationReason::unresolvedInsertionOwnership);

    const auto stored = [&] { return outbox->ioQueue().sync([&] { return outbox->loadEntriesLocked(); }); };
    fdn::testing::detail::pumpUntil([&] { return !poster->posted().isEmpty(); }, fdn::testing::Guard{});
    const std::vector<CaptureOutboxEntry> entries = stored();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].ownerUserHash, sha256HexDigest(QStringLiteral("uid-a")));
    EXPECT_EQ(entries[0].row.outcome.lifecycleReason, "unresolved_insertion_ownership");
    EXPECT_EQ(entries[0].row.header.bundleId, "org.example.Text");
    EXPECT_EQ(entries[0].row.header.clientVersion, readVersionAndBuild(AppBundleInfo::main()).toStdString());
    ASSERT_EQ(observations->recorded.size(), 1U);
    EXPECT_EQ(observations->recorded[0].first, session.rawValue);
    EXPECT_TRUE(driver->arms.empty());
}

} // namespace
} // namespace vorela
