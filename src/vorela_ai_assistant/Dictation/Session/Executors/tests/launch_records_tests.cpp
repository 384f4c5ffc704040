#include "Dictation/Session/Executors/launch_records.h"

#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Input/Recording/record_session_values.h"
#include "Foundation/http.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using Kind = StartupFailure::Kind;

template<typename E>
std::exception_ptr ptr(E error)
{
    return std::make_exception_ptr(std::move(error));
}

std::exception_ptr httpFailure(fdn::HttpError::Kind kind, QNetworkReply::NetworkError code)
{
    return ptr(fdn::HttpError(kind, QStringLiteral("request failed"), code));
}

std::exception_ptr connectionFailed(std::exception_ptr cause)
{
    return ptr(STTError::connectionFailed(SessionErrorValue(std::move(cause))));
}

struct Case
{
    const char* name;
    std::exception_ptr error;
    Kind expected;
};

TEST(StartupFailureFromTest, ClassifiesEachLaunchErrorByTheFirstMatchingRule)
{
    const auto network = fdn::HttpError::Kind::network;
    const std::vector<Case> cases = {
        {"speech recognition refused", ptr(STTError::speechRecognitionNotAuthorized()),
         Kind::speechRecognitionPermissionDenied},
        {"offline model missing", ptr(STTError::offlineModelNotAvailable()), Kind::offlineModelNotAvailable},
        {"offline recognizer missing", ptr(STTError::offlineRecognizerUnavailable()), Kind::offlineModelNotAvailable},
        {"no network session", connectionFailed(httpFailure(network, QNetworkReply::NetworkSessionFailedError)),
         Kind::networkUnavailable},
        {"network dropped", connectionFailed(httpFailure(network, QNetworkReply::TemporaryNetworkFailureError)),
         Kind::networkUnavailable},
        {"host not resolved", connectionFailed(httpFailure(network, QNetworkReply::HostNotFoundError)),
         Kind::networkUnavailable},
        {"request timed out",
         connectionFailed(httpFailure(fdn::HttpError::Kind::timedOut, QNetworkReply::TimeoutError)), Kind::startFailed},
        {"connection refused", connectionFailed(httpFailure(network, QNetworkReply::ConnectionRefusedError)),
         Kind::startFailed},
        {"connection failure of another kind", connectionFailed(ptr(std::runtime_error("tls"))), Kind::startFailed},
        {"no-network code outside a connection failure", httpFailure(network, QNetworkReply::NetworkSessionFailedError),
         Kind::startFailed},
        {"speech-to-text time-out", ptr(STTError::timeout()), Kind::startFailed},
        {"no microphone", ptr(RecordSessionError::noDevicesAvailable()), Kind::noMicrophoneAvailable},
        {"no microphone, wrapped by the start",
         ptr(DictationSessionError::recordingStartFailed(ptr(RecordSessionError::noDevicesAvailable()))),
         Kind::noMicrophoneAvailable},
        {"microphone refused", ptr(RecordSessionError::permissionDenied()), Kind::permissionDenied},
        {"microphone refused, wrapped by the start",
         ptr(DictationSessionError::recordingStartFailed(ptr(RecordSessionError::permissionDenied()))),
         Kind::permissionDenied},
        {"microphone restricted", ptr(RecordSessionError::permissionRestricted()), Kind::startFailed},
        {"no microphone, wrapped by a stop",
         ptr(DictationSessionError::recordingStopFailed(ptr(RecordSessionError::noDevicesAvailable()))),
         Kind::startFailed},
        {"unrelated error", ptr(std::runtime_error("disk full")), Kind::startFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupFailure failure = startupFailureFrom(c.error);
        EXPECT_EQ(failure.kind(), c.expected);
        EXPECT_EQ(isNetworkUnavailable(c.error), c.expected == Kind::networkUnavailable);
        // A failure that matches no rule carries the very error it was given.
        if (c.expected == Kind::startFailed) {
            EXPECT_EQ(failure.underlying().error(), c.error);
        }
    }
}

TEST(StartupFailureFromTest, AnErrorThatIsNotAnExceptionStillFailsTheStart)
{
    const std::exception_ptr error = std::make_exception_ptr(42);
    const StartupFailure failure = startupFailureFrom(error);
    EXPECT_EQ(failure.kind(), Kind::startFailed);
    EXPECT_EQ(failure.underlying().error(), error);
    EXPECT_FALSE(isNetworkUnavailable(nullptr));
}

} // namespace
} // namespace vorela
