#include "SpeechEngines/OnDevice/local_inference_errors.h"

#include "Telemetry/telemetry_event.h"

namespace vorela::speech {

LocalInferenceError::LocalInferenceError(Kind kind, QString voiceID, QString statusText, std::exception_ptr underlying)
    : m_kind(kind)
    , m_voiceID(std::move(voiceID))
    , m_statusText(std::move(statusText))
    , m_underlying(std::move(underlying))
{
    m_what = localizedDescription().toUtf8();
}

LocalInferenceError LocalInferenceError::voiceNotResolvable(QString voiceID)
{
    return LocalInferenceError(Kind::voiceNotResolvable, std::move(voiceID), {}, nullptr);
}

LocalInferenceError LocalInferenceError::voiceFilesUnavailable(QString voiceID, QString statusText)
{
    return LocalInferenceError(Kind::voiceFilesUnavailable, std::move(voiceID), std::move(statusText), nullptr);
}

LocalInferenceError LocalInferenceError::underlying(std::exception_ptr error)
{
    return LocalInferenceError(Kind::underlying, {}, {}, std::move(error));
}

LocalInferenceError LocalInferenceError::decryptionKeyMissing()
{
    return LocalInferenceError(Kind::decryptionKeyMissing, {}, {}, nullptr);
}

QString LocalInferenceError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::voiceNotResolvable:
        return QStringLiteral("Voice '") + m_voiceID + QStringLiteral("' cannot be mapped to an Tessaline.Voice.");
    case Kind::voiceFilesUnavailable:
        return QStringLiteral("Voice '") + m_voiceID + QStringLiteral("' local files are unavailable: ") + m_statusText
            + QLatin1Char('.');
    case Kind::underlying:
        return localInferenceErrorDescription(m_underlying);
    case Kind::decryptionKeyMissing:
        return QStringLiteral("ML_DECRYPTION_KEY is not set; local TTS is unavailable.");
    }
    return {};
}

QString fileStatusText(const Tessaline::FileStatus& status)
{
    using Kind = Tessaline::FileStatus::Kind;
    switch (status.kind()) {
    case Kind::downloading:
        return QStringLiteral("downloading");
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::toBeDownloaded:
        return QStringLiteral("to_be_downloaded");
    case Kind::failedToLoad:
        return QStringLiteral("failed_to_load");
    case Kind::failedToDecrypt:
        return QStringLiteral("failed_to_decrypt");
    case Kind::readyToPlay:
        return QStringLiteral("ready_to_play");
    }
    return QStringLiteral("unknown");
}

QString textCharacterCountBucket(const QString& text)
{
    const qsizetype count = userPerceivedLength(text);
    if (count < 100)
        return QStringLiteral("0_99");
    if (count < 500)
        return QStringLiteral("100_499");
    if (count < 2000)
        return QStringLiteral("500_1999");
    return QStringLiteral("2000_plus");
}

QString localInferenceErrorDescription(const std::exception_ptr& error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LocalInferenceError& e) {
        return e.localizedDescription();
    } catch (const Tessaline::SpeechError& e) {
        return e.errorDescription();
    } catch (const LocalInferenceSynthesisFailure& e) {
        return localInferenceErrorDescription(e.underlying);
    } catch (...) {
        return Tessaline::localizedDescription(error);
    }
}

} // namespace vorela::speech
