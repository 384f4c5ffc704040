// The framework's small value types: model file statuses, outcomes of model operations, download
// and synthesis failures, and the timing of one spoken word.
#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

enum class ModelRole { synthesizer, vocoder };
QString rawValue(ModelRole role);
std::optional<ModelRole> modelRoleFromRawValue(const QString& raw);

enum class ModelUnavailableReason { notDownloaded, decryptContextUnavailable, unloadable };
QString rawValue(ModelUnavailableReason reason);
std::optional<ModelUnavailableReason> modelUnavailableReasonFromRawValue(const QString& raw);

enum class ModelRepairSkipReason { filesNotFullyDownloaded, alreadyRepairedThisSession, decryptContextUnavailable };
QString rawValue(ModelRepairSkipReason reason);
std::optional<ModelRepairSkipReason> modelRepairSkipReasonFromRawValue(const QString& raw);

// An error as the platform reports it: a domain, a code and a readable description (the
// "user information" taking part in equality).
struct PlatformError
{
    QString domain;
    qint64 code = 0;
    QString localizedDescription;

    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

// The domain of model errors whose code 9 means the model could not be decrypted. Nothing on
// Linux produces it; the check stays so callers keep their decision.
inline constexpr const char* modelErrorDomain = "com.vorela.tessaline.modelerror";
inline constexpr qint64 modelDecryptionFailureCode = 9;

// Outcome of a model download, update, load or repair as told to the telemetry reporter.
struct ModelOperationResult
{
    static ModelOperationResult success() { return {}; }
    static ModelOperationResult failure(std::exception_ptr error) { return ModelOperationResult{std::move(error)}; }

    bool isSuccess() const { return !error; }
    std::exception_ptr error;
};

class ModelDownloadError : public std::exception
{
public:
    enum class Reason {
        noNetwork,
        invalidURL,
        transport,
        httpError,
        emptyResponse,
        decryptionFailed,
        emptyPayload,
        storageUnavailable,
        extractionFailed,
        modelNotFoundInArchive,
        writeFailed,
        cancelled,
        unknown
    };
    static QString rawValue(Reason reason);
    static std::optional<Reason> reasonFromRawValue(const QString& raw);

    ModelDownloadError(Reason reason, std::optional<qint64> httpStatusCode = std::nullopt,
                       std::optional<PlatformError> underlying = std::nullopt);

    Reason reason() const { return m_reason; }
    std::optional<qint64> httpStatusCode() const { return m_httpStatusCode; }
    const std::optional<PlatformError>& underlying() const { return m_underlying; }

    ModelDownloadError withHTTPStatusCode(std::optional<qint64> code) const;
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Reason m_reason;
    std::optional<qint64> m_httpStatusCode;
    std::optional<PlatformError> m_underlying;
    QByteArray m_what;
};

class FileStatus
{
public:
    enum class Kind { unknown, toBeDownloaded, downloading, failedToLoad, failedToDecrypt, readyToPlay };

    FileStatus() = default;
    static FileStatus unknown() { return FileStatus(Kind::unknown); }
    static FileStatus toBeDownloaded() { return FileStatus(Kind::toBeDownloaded); }
    static FileStatus downloading(double progress) { return FileStatus(Kind::downloading, progress); }
    static FileStatus failedToLoad() { return FileStatus(Kind::failedToLoad); }
    static FileStatus failedToDecrypt() { return FileStatus(Kind::failedToDecrypt); }
    static FileStatus readyToPlay() { return FileStatus(Kind::readyToPlay); }

    Kind kind() const { return m_kind; }
    // The fraction of a running download; 0 for every other case.
    double progress() const { return m_progress; }

    friend bool operator==(const FileStatus& a, const FileStatus& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::downloading || a.m_progress == b.m_progress);
    }

private:
    explicit FileStatus(Kind kind, double progress = 0) : m_kind(kind), m_progress(progress) {}
    Kind m_kind = Kind::unknown;
    double m_progress = 0;
};

size_t qHash(const FileStatus& status, size_t seed = 0);

// One status for several files: any failure, then any missing file, then the mean progress
// (ready counts 1, unknown 0). An empty list is unknown.
FileStatus combined(const std::vector<FileStatus>& statuses);

class SpeechError : public std::exception
{
public:
    enum class Kind {
        modelLoadFailed,
        mlFilesNotReady,
        phonemizationFailed,
        phonemizationFailedToMapWords,
        preparingTempFileFailed,
        savingTempFileFailed,
        synthesisSynthesizerFailed,
        synthesisVocoderFailed,
        synthesisCancelledByUser,
        synthesisFailed,
        languageNotSupported,
        deviceNotSupported,
        resourcesGotReleased
    };

    explicit SpeechError(Kind kind);
    static SpeechError modelLoadFailed(QString path, PlatformError underlying);

    Kind kind() const { return m_kind; }
    // Only for modelLoadFailed.
    const QString& path() const { return m_path; }
    const std::optional<PlatformError>& underlying() const { return m_underlying; }

    QString errorDescription() const;
    bool isDecryptContextFailure() const;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SpeechError& a, const SpeechError& b)
    {
        return a.m_kind == b.m_kind && a.m_path == b.m_path && a.m_underlying == b.m_underlying;
    }

private:
    Kind m_kind;
    QString m_path;
    std::optional<PlatformError> m_underlying;
    QByteArray m_what;
};

// Timing of one spoken word. Track points are UTF-16 positions in the text given to the synthesis.
struct Word
{
    double endTime = 0;
    qint64 endTrackPoint = 0;
    qint64 index = 0;
    double startTime = 0;
    qint64 startTrackPoint = 0;
    QString string;
};

// The readable text of any error the framework passes around.
QString localizedDescription(const std::exception_ptr& error);

} // namespace Tessaline
