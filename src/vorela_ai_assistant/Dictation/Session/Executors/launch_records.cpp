#include "Dictation/Session/Executors/launch_records.h"

#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Input/Recording/record_session_values.h"
#include "Foundation/http.h"

#include <QNetworkReply>

namespace vorela {

namespace {

std::optional<STTError::Case> sttCase(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const STTError& stt) {
        return stt.errorCase();
    } catch (...) {
        return std::nullopt;
    }
}

// The Linux forms of "not connected", "connection lost", "data not allowed" and "roaming off":
// Qt reports a missing or failed network session, a network that went away under the request,
// and, offline, a host name that no resolver could answer.
bool meansNoNetwork(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::HostNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isNetworkUnavailable(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const STTError& stt) {
        if (stt.errorCase() != STTError::Case::connectionFailed || !stt.underlying().error())
            return false;
        try {
            std::rethrow_exception(stt.underlying().error());
        } catch (const fdn::HttpError& http) {
            return http.kind() == fdn::HttpError::Kind::network && meansNoNetwork(http.networkError());
        } catch (...) {
            return false;
        }
    } catch (...) {
        return false;
    }
}

StartupFailure startupFailureFrom(const std::exception_ptr& error)
{
    if (const auto stt = sttCase(error)) {
        if (*stt == STTError::Case::speechRecognitionNotAuthorized)
            return StartupFailure::of(StartupFailure::Kind::speechRecognitionPermissionDenied);
        if (*stt == STTError::Case::offlineModelNotAvailable || *stt == STTError::Case::offlineRecognizerUnavailable)
            return StartupFailure::of(StartupFailure::Kind::offlineModelNotAvailable);
    }
    if (isNetworkUnavailable(error))
        return StartupFailure::of(StartupFailure::Kind::networkUnavailable);
    if (const auto recording = DictationSessionError::wrapping(error)) {
        if (recording->errorCase() == RecordSessionError::Case::noDevicesAvailable)
            return StartupFailure::of(StartupFailure::Kind::noMicrophoneAvailable);
        if (recording->errorCase() == RecordSessionError::Case::permissionDenied)
            return StartupFailure::of(StartupFailure::Kind::permissionDenied);
    }
    return StartupFailure::startFailed(SessionErrorValue(error));
}

} // namespace vorela
