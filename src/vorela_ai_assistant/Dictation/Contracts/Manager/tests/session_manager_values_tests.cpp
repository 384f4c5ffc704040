// The session manager's error and states: what a failed start carries, the texts people see, and
// how states compare.
#include "Dictation/Contracts/Manager/session_manager_values.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

template<typename E>
std::exception_ptr ptr(E error)
{
    return std::make_exception_ptr(std::move(error));
}

TEST(DictationSessionErrorTest, WrappingFindsTheRecordingErrorOnlyOfAFailedStart)
{
    const RecordSessionError denied = RecordSessionError::permissionDenied();
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        std::optional<RecordSessionError> expected;
    };
    const Case cases[] = {
        {"bare recording error", ptr(denied), denied},
        {"start failure carrying it", ptr(DictationSessionError::recordingStartFailed(ptr(denied))), denied},
        {"stop failure carrying it", ptr(DictationSessionError::recordingStopFailed(ptr(denied))), std::nullopt},
        {"start failure carrying a speech error",
         ptr(DictationSessionError::recordingStartFailed(ptr(STTError::timeout()))), std::nullopt},
        {"another manager error", ptr(DictationSessionError::notRecording()), std::nullopt},
        {"a foreign error", ptr(std::runtime_error("disk")), std::nullopt},
        {"no error", std::exception_ptr(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationSessionError::wrapping(c.error), c.expected) << c.name;
}

TEST(DictationSessionErrorTest, DescriptionsOfEveryCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const auto underlying = ptr(std::runtime_error("the disk is full"));
    struct Case
    {
        DictationSessionError error;
        QString description;
    };
    const Case cases[] = {
        {DictationSessionError::sessionNotFound(id),
         QStringLiteral("Dictation session 0F8FAD5B-D9CB-469F-A165-70867728950E not found")},
        {DictationSessionError::sessionAlreadyFinished(id),
         QStringLiteral("Dictation session 0F8FAD5B-D9CB-469F-A165-70867728950E is already finished")},
        {DictationSessionError::finalTranscriptionFailed(underlying),
         QStringLiteral("Final transcription failed: the disk is full")},
        {DictationSessionError::audioSaveFailed(underlying), QStringLiteral("Failed to save audio: the disk is full")},
        {DictationSessionError::recordingStartFailed(underlying), QStringLiteral("the disk is full")},
        {DictationSessionError::recordingStopFailed(underlying), QStringLiteral("the disk is full")},
        {DictationSessionError::storageFailed(underlying),
         QStringLiteral("Storage operation failed: the disk is full")},
        {DictationSessionError::notRecording(), QStringLiteral("No active recording to stop")},
        {DictationSessionError::alreadyRecording(), QStringLiteral("A recording session is already active")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
    EXPECT_EQ(DictationSessionError::notRecording().textForm(), QStringLiteral("notRecording"));
    EXPECT_EQ(DictationSessionError::recordingStopFailed(underlying).textForm(),
              QStringLiteral("recordingStopFailed(the disk is full)"));
    EXPECT_EQ(DictationSessionError::sessionNotFound(id).textForm(),
              QStringLiteral("sessionNotFound(0F8FAD5B-D9CB-469F-A165-70867728950E)"));
}

TEST(DictationSessionManagerStateTest, StatesCompareByCaseAlone)
{
    const auto diskFull = DictationSessionManagerState::failed(SessionErrorValue(QStringLiteral("disk full")));
    const auto offline = DictationSessionManagerState::failed(SessionErrorValue(QStringLiteral("offline")));
    EXPECT_EQ(diskFull, offline);
    EXPECT_NE(diskFull, DictationSessionManagerState::idle());
    EXPECT_NE(DictationSessionManagerState::recording(), DictationSessionManagerState::noMicSignal());
    EXPECT_EQ(diskFull.textForm(), QStringLiteral("failed(disk full)"));
    EXPECT_EQ(DictationSessionManagerState::microphoneDisconnected().textForm(),
              QStringLiteral("microphoneDisconnected"));
}

TEST(DictationStrategyTypeTest, AnyTextDecodesAsTheOneStrategy)
{
    EXPECT_EQ(fdn::rawValue(DictationStrategyType::processedSTT), QStringLiteral("processedSTT"));
    EXPECT_EQ(decodeDictationStrategyType(QJsonValue(QStringLiteral("processedSTT"))),
              DictationStrategyType::processedSTT);
    EXPECT_EQ(decodeDictationStrategyType(QJsonValue(QStringLiteral("streaming"))),
              DictationStrategyType::processedSTT);
    EXPECT_EQ(decodeDictationStrategyType(QJsonValue(3)), std::nullopt);
}

} // namespace
} // namespace vorela
