#include "Tessaline/speech_types.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>

namespace Tessaline {

namespace {

template<typename E, size_t N>
std::optional<E> fromRaw(const std::array<const char*, N>& names, const QString& raw)
{
    for (size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

constexpr std::array<const char*, 2> roleNames{"synthesizer", "vocoder"};
constexpr std::array<const char*, 3> unavailableNames{"notDownloaded", "decryptContextUnavailable", "unloadable"};
constexpr std::array<const char*, 3> skipNames{"filesNotFullyDownloaded", "alreadyRepairedThisSession",
                                               "decryptContextUnavailable"};
constexpr std::array<const char*, 13> downloadReasonNames{"noNetwork",        "invalidURL",
                                                          "transport",        "httpError",
                                                          "emptyResponse",    "decryptionFailed",
                                                          "emptyPayload",     "storageUnavailable",
                                                          "extractionFailed", "modelNotFoundInArchive",
                                                          "writeFailed",      "cancelled",
                                                          "unknown"};

} // namespace

QString rawValue(ModelRole role)
{
    return QLatin1String(roleNames[static_cast<size_t>(role)]);
}
std::optional<ModelRole> modelRoleFromRawValue(const QString& raw)
{
    return fromRaw<ModelRole>(roleNames, raw);
}
QString rawValue(ModelUnavailableReason reason)
{
    return QLatin1String(unavailableNames[static_cast<size_t>(reason)]);
}
std::optional<ModelUnavailableReason> modelUnavailableReasonFromRawValue(const QString& raw)
{
    return fromRaw<ModelUnavailableReason>(unavailableNames, raw);
}
QString rawValue(ModelRepairSkipReason reason)
{
    return QLatin1String(skipNames[static_cast<size_t>(reason)]);
}
std::optional<ModelRepairSkipReason> modelRepairSkipReasonFromRawValue(const QString& raw)
{
    return fromRaw<ModelRepairSkipReason>(skipNames, raw);
}

QString ModelDownloadError::rawValue(Reason reason)
{
    return QLatin1String(downloadReasonNames[static_cast<size_t>(reason)]);
}
std::optional<ModelDownloadError::Reason> ModelDownloadError::reasonFromRawValue(const QString& raw)
{
    return fromRaw<Reason>(downloadReasonNames, raw);
}

ModelDownloadError::ModelDownloadError(Reason reason, std::optional<qint64> httpStatusCode,
                                       std::optional<PlatformError> underlying)
    : m_reason(reason)
    , m_httpStatusCode(httpStatusCode)
    , m_underlying(std::move(underlying))
    , m_what(description().toUtf8())
{
}

ModelDownloadError ModelDownloadError::withHTTPStatusCode(std::optional<qint64> code) const
{
    return ModelDownloadError(m_reason, code, m_underlying);
}

QString ModelDownloadError::description() const
{
    QStringList parts{QStringLiteral("Model download failed (") + rawValue(m_reason) + QLatin1Char(')')};
    if (m_httpStatusCode)
        parts.append(QStringLiteral("HTTP ") + QString::number(*m_httpStatusCode));
    if (m_underlying)
        parts.append(m_underlying->localizedDescription);
    return parts.join(QStringLiteral(" \u2014 "));
}

size_t qHash(const FileStatus& status, size_t seed)
{
    const double progress = status.kind() == FileStatus::Kind::downloading ? status.progress() : 0.0;
    return qHashMulti(seed, static_cast<int>(status.kind()), progress);
}

FileStatus combined(const std::vector<FileStatus>& statuses)
{
    if (statuses.empty())
        return FileStatus::unknown();
    const auto any = [&](FileStatus::Kind kind) {
        return std::any_of(statuses.begin(), statuses.end(), [&](const FileStatus& s) { return s.kind() == kind; });
    };
    if (any(FileStatus::Kind::failedToLoad))
        return FileStatus::failedToLoad();
    if (any(FileStatus::Kind::failedToDecrypt))
        return FileStatus::failedToDecrypt();
    if (any(FileStatus::Kind::toBeDownloaded))
        return FileStatus::toBeDownloaded();
    double sum = 0;
    for (const auto& status : statuses) {
        if (status.kind() == FileStatus::Kind::downloading)
            sum += status.progress();
        else if (status.kind() == FileStatus::Kind::readyToPlay)
            sum += 1.0;
    }
    const double mean = sum / static_cast<double>(statuses.size());
    if (mean <= 0.0)
        return FileStatus::toBeDownloaded();
    if (mean >= 1.0)
        return FileStatus::readyToPlay();
    return FileStatus::downloading(mean);
}

SpeechError::SpeechError(Kind kind) : m_kind(kind), m_what(errorDescription().toUtf8()) {}

SpeechError SpeechError::modelLoadFailed(QString path, PlatformError underlying)
{
    SpeechError error(Kind::modelLoadFailed);
    error.m_path = std::move(path);
    error.m_underlying = std::move(underlying);
    error.m_what = error.errorDescription().toUtf8();
    return error;
}

QString SpeechError::errorDescription() const
{
    switch (m_kind) {
    case Kind::modelLoadFailed:
        return QStringLiteral("Failed to load model at ") + m_path + QStringLiteral(": ")
            + (m_underlying ? m_underlying->localizedDescription : QString());
    case Kind::mlFilesNotReady:
        return QStringLiteral("ML files aren't ready yet.");
    case Kind::phonemizationFailed:
        return QStringLiteral("Phonemization failed.");
    case Kind::phonemizationFailedToMapWords:
        return QStringLiteral("Phonemization failed to map words.");
    case Kind::preparingTempFileFailed:
        return QStringLiteral("Preparing temp audio file failed.");
    case Kind::savingTempFileFailed:
        return QStringLiteral("Saving temp audio file failed.");
    case Kind::synthesisSynthesizerFailed:
        return QStringLiteral("Synthesizer failed.");
    case Kind::synthesisVocoderFailed:
        return QStringLiteral("Vocoder failed.");
    case Kind::synthesisCancelledByUser:
        return QStringLiteral("Synthesis was cancelled by user.");
    case Kind::synthesisFailed:
        return QStringLiteral("Speech synthesis failed.");
    case Kind::languageNotSupported:
        return QStringLiteral("Language not supported.");
    case Kind::deviceNotSupported:
        return QStringLiteral("Device not supported.");
    case Kind::resourcesGotReleased:
        return QStringLiteral("Resources got released.");
    }
    return {};
}

bool SpeechError::isDecryptContextFailure() const
{
    return m_kind == Kind::modelLoadFailed && m_underlying && m_underlying->domain == QLatin1String(modelErrorDomain)
        && m_underlying->code == modelDecryptionFailureCode;
}

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const SpeechError& e) {
        return e.errorDescription();
    } catch (const ModelDownloadError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace Tessaline
