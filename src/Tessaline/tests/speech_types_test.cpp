#include "Tessaline/speech_types.h"

#include <gtest/gtest.h>

using namespace Tessaline;

TEST(ModelDownloadErrorTest, DescriptionListsReasonStatusAndCauseJoinedByDashes)
{
    struct Case
    {
        ModelDownloadError error;
        QString expected;
    };
    const PlatformError cause{QStringLiteral("net"), 7, QStringLiteral("The connection was lost.")};
    const std::vector<Case> cases{
        {ModelDownloadError(ModelDownloadError::Reason::httpError, 404),
         QStringLiteral("Model download failed (httpError) — HTTP 404")},
        {ModelDownloadError(ModelDownloadError::Reason::cancelled),
         QStringLiteral("Model download failed (cancelled)")},
        {ModelDownloadError(ModelDownloadError::Reason::transport, std::nullopt, cause),
         QStringLiteral("Model download failed (transport) — The connection was lost.")},
        {ModelDownloadError(ModelDownloadError::Reason::httpError, 500, cause),
         QStringLiteral("Model download failed (httpError) — HTTP 500 — The connection was lost.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.expected);
}

TEST(ModelDownloadErrorTest, WithHTTPStatusCodeReturnsACopyAndLeavesTheOriginal)
{
    const ModelDownloadError original(ModelDownloadError::Reason::httpError, 404);
    const auto cleared = original.withHTTPStatusCode(std::nullopt);
    EXPECT_FALSE(cleared.httpStatusCode());
    EXPECT_EQ(cleared.reason(), ModelDownloadError::Reason::httpError);
    EXPECT_EQ(original.httpStatusCode(), 404);
    EXPECT_EQ(original.withHTTPStatusCode(503).httpStatusCode(), 503);
}

TEST(SpeechErrorTest, OnlyAModelErrorWithCodeNineIsADecryptionFailure)
{
    const QString domain = QLatin1String(modelErrorDomain);
    struct Case
    {
        SpeechError error;
        bool decrypt;
    };
    const std::vector<Case> cases{
        {SpeechError::modelLoadFailed(QStringLiteral("/m"), {domain, 9, {}}), true},
        {SpeechError::modelLoadFailed(QStringLiteral("/m"), {domain, 8, {}}), false},
        {SpeechError::modelLoadFailed(QStringLiteral("/m"), {QStringLiteral("other"), 9, {}}), false},
        {SpeechError(SpeechError::Kind::mlFilesNotReady), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.isDecryptContextFailure(), c.decrypt) << c.error.errorDescription().toStdString();
}

TEST(SpeechErrorTest, DescriptionsAndEquality)
{
    const auto load = SpeechError::modelLoadFailed(QStringLiteral("/models/a"),
                                                   {QStringLiteral("ort"), 3, QStringLiteral("bad file")});
    EXPECT_EQ(load.errorDescription(), QStringLiteral("Failed to load model at /models/a: bad file"));
    EXPECT_STREQ(load.what(), "Failed to load model at /models/a: bad file");
    EXPECT_EQ(SpeechError(SpeechError::Kind::mlFilesNotReady).errorDescription(),
              QStringLiteral("ML files aren't ready yet."));
    EXPECT_EQ(SpeechError(SpeechError::Kind::resourcesGotReleased).errorDescription(),
              QStringLiteral("Resources got released."));

    EXPECT_EQ(load,
              SpeechError::modelLoadFailed(QStringLiteral("/models/a"),
                                           {QStringLiteral("ort"), 3, QStringLiteral("bad file")}));
    EXPECT_NE(load,
              SpeechError::modelLoadFailed(QStringLiteral("/models/a"),
                                           {QStringLiteral("ort"), 4, QStringLiteral("bad file")}));
    EXPECT_NE(SpeechError(SpeechError::Kind::synthesisFailed), SpeechError(SpeechError::Kind::synthesisVocoderFailed));
}

TEST(FileStatusTest, DownloadingComparesByProgressAndReadyNeverEqualsDownloading)
{
    EXPECT_EQ(FileStatus::downloading(0.5), FileStatus::downloading(0.5));
    EXPECT_NE(FileStatus::downloading(0.5), FileStatus::downloading(0.50001));
    EXPECT_NE(FileStatus::readyToPlay(), FileStatus::downloading(1.0));
    EXPECT_EQ(qHash(FileStatus::downloading(0.25)), qHash(FileStatus::downloading(0.25)));
}

TEST(FileStatusTest, CombinedTakesFailuresFirstThenMissingThenMeanProgress)
{
    struct Case
    {
        std::vector<FileStatus> statuses;
        FileStatus expected;
    };
    const std::vector<Case> cases{
        {{}, FileStatus::unknown()},
        {{FileStatus::readyToPlay(), FileStatus::failedToLoad()}, FileStatus::failedToLoad()},
        {{FileStatus::failedToDecrypt(), FileStatus::toBeDownloaded()}, FileStatus::failedToDecrypt()},
        {{FileStatus::readyToPlay(), FileStatus::toBeDownloaded()}, FileStatus::toBeDownloaded()},
        {{FileStatus::readyToPlay(), FileStatus::downloading(0.5)}, FileStatus::downloading(0.75)},
        {{FileStatus::unknown(), FileStatus::unknown()}, FileStatus::toBeDownloaded()},
        {{FileStatus::readyToPlay(), FileStatus::readyToPlay()}, FileStatus::readyToPlay()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(combined(c.statuses), c.expected);
}

TEST(RawValuesTest, AreExactAndCaseSensitive)
{
    EXPECT_EQ(modelRoleFromRawValue(QStringLiteral("vocoder")), ModelRole::vocoder);
    EXPECT_FALSE(modelRoleFromRawValue(QStringLiteral("Vocoder")));
    EXPECT_EQ(rawValue(ModelUnavailableReason::decryptContextUnavailable), QStringLiteral("decryptContextUnavailable"));
    EXPECT_EQ(modelRepairSkipReasonFromRawValue(QStringLiteral("alreadyRepairedThisSession")),
              ModelRepairSkipReason::alreadyRepairedThisSession);
    EXPECT_EQ(ModelDownloadError::reasonFromRawValue(QStringLiteral("modelNotFoundInArchive")),
              ModelDownloadError::Reason::modelNotFoundInArchive);
    EXPECT_FALSE(ModelDownloadError::reasonFromRawValue(QStringLiteral("Unknown")));
}
