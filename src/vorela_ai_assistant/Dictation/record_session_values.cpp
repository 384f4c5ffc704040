#include "Dictation/record_session_values.h"

#include "Foundation/l10n.h"
#include "Telemetry/telemetry_event.h"

#include <cmath>

namespace vorela {

namespace {

// The application's main string table; translations loaded into it replace the texts below.
const QString stringTable = QStringLiteral("Vorela");

QString builtInText(RecordSessionError::Case value)
{
    using C = RecordSessionError::Case;
    switch (value) {
    case C::hardwareRateUnsupported:
    case C::audioHardwareFailure:
    case C::recordingStartFailed:
    case C::deviceBusy:
        return QStringLiteral("Recording could not start: %@.");
    case C::invalidState:
        return QStringLiteral("Recording is not ready: %@.");
    case C::interruptedWithNoRecovery:
        return QStringLiteral("Recording stopped: %@.");
    case C::permissionDenied:
    case C::permissionRestricted:
        return QStringLiteral("Vorela cannot use the microphone. Allow microphone access in your system's privacy "
                              "settings and try again.");
    case C::noDevicesAvailable:
        return QStringLiteral("No microphone was found. Connect one and try again.");
    case C::vadInitializationFailed:
        return QStringLiteral("Speech detection could not start. Try dictating again.");
    }
    return {};
}

// A whole number of hertz, truncated; the names of the values that have none.
QString wholeHertzText(double rate)
{
    if (std::isnan(rate))
        return QStringLiteral("nan");
    if (std::isinf(rate))
        return rate > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // + 0.0 turns a negative zero into zero.
    return QString::number(std::trunc(rate) + 0.0, 'f', 0);
}

QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

} // namespace

RecordSessionError RecordSessionError::hardwareRateUnsupported(double sampleRate)
{
    RecordSessionError error(Case::hardwareRateUnsupported);
    error.m_sampleRate = sampleRate;
    error.finish();
    return error;
}

RecordSessionError RecordSessionError::audioHardwareFailure(std::int32_t osStatus)
{
    RecordSessionError error(Case::audioHardwareFailure);
    error.m_osStatus = osStatus;
    error.finish();
    return error;
}

RecordSessionError RecordSessionError::recordingStartFailed(SessionErrorValue underlying)
{
    RecordSessionError error(Case::recordingStartFailed);
    error.m_underlying = std::move(underlying);
    error.finish();
    return error;
}

RecordSessionError RecordSessionError::recordingStartFailed(std::exception_ptr underlying)
{
    return recordingStartFailed(SessionErrorValue(std::move(underlying)));
}

RecordSessionError RecordSessionError::invalidState(QString message)
{
    RecordSessionError error(Case::invalidState);
    error.m_message = std::move(message);
    error.finish();
    return error;
}

RecordSessionError RecordSessionError::interruptedWithNoRecovery(QString message)
{
    RecordSessionError error(Case::interruptedWithNoRecovery);
    error.m_message = std::move(message);
    error.finish();
    return error;
}

void RecordSessionError::finish()
{
    m_what = description().toUtf8();
}

QString descriptionKey(RecordSessionError::Case value)
{
    using C = RecordSessionError::Case;
    switch (value) {
    case C::hardwareRateUnsupported:
    case C::audioHardwareFailure:
    case C::recordingStartFailed:
    case C::deviceBusy:
        return QStringLiteral("dictation.error.recordingStartFailed");
    case C::invalidState:
        return QStringLiteral("dictation.error.invalidState");
    case C::interruptedWithNoRecovery:
        return QStringLiteral("dictation.error.recordingInterrupted");
    case C::permissionDenied:
    case C::permissionRestricted:
        return QStringLiteral("dictation.error.permissionDenied");
    case C::noDevicesAvailable:
        return QStringLiteral("dictation.error.noDevicesAvailable");
    case C::vadInitializationFailed:
        return QStringLiteral("dictation.error.vadInitializationFailed");
    }
    return {};
}

QString descriptionArgument(const RecordSessionError& error)
{
    using C = RecordSessionError::Case;
    switch (error.errorCase()) {
    case C::hardwareRateUnsupported:
        return QStringLiteral("unsupported sample rate ") + wholeHertzText(error.sampleRate()) + QStringLiteral("Hz");
    case C::audioHardwareFailure:
        return QStringLiteral("audio hardware failure (OSStatus ") + QString::number(error.osStatus()) + u')';
    case C::recordingStartFailed:
        // Our errors' what() is their user-facing description.
        return error.underlying().text();
    case C::invalidState:
    case C::interruptedWithNoRecovery:
        return error.message();
    case C::deviceBusy:
        return QStringLiteral("device is busy");
    case C::permissionDenied:
    case C::permissionRestricted:
    case C::noDevicesAvailable:
    case C::vadInitializationFailed:
        return {};
    }
    return {};
}

QString RecordSessionError::description() const
{
    const QString key = descriptionKey(m_case);
    QString pattern = fdn::l10n::string(stringTable, key);
    if (pattern == key)
        pattern = builtInText(m_case);
    switch (m_case) {
    case Case::permissionDenied:
    case Case::permissionRestricted:
    case Case::noDevicesAvailable:
    case Case::vadInitializationFailed:
        return pattern;
    default:
        return fdn::l10n::fillPlaceholders(pattern, {descriptionArgument(*this)});
    }
}

const char* RecordSessionError::what() const noexcept
{
    return m_what.constData();
}

QString caseName(RecordSessionError::Case value)
{
    using C = RecordSessionError::Case;
    switch (value) {
    case C::hardwareRateUnsupported:
        return QStringLiteral("hardwareRateUnsupported");
    case C::audioHardwareFailure:
        return QStringLiteral("audioHardwareFailure");
    case C::recordingStartFailed:
        return QStringLiteral("recordingStartFailed");
    case C::invalidState:
        return QStringLiteral("invalidState");
    case C::interruptedWithNoRecovery:
        return QStringLiteral("interruptedWithNoRecovery");
    case C::permissionDenied:
        return QStringLiteral("permissionDenied");
    case C::permissionRestricted:
        return QStringLiteral("permissionRestricted");
    case C::noDevicesAvailable:
        return QStringLiteral("noDevicesAvailable");
    case C::vadInitializationFailed:
        return QStringLiteral("vadInitializationFailed");
    case C::deviceBusy:
        return QStringLiteral("deviceBusy");
    }
    return {};
}

QString RecordSessionError::textForm() const
{
    const QString name = caseName(m_case);
    switch (m_case) {
    case Case::hardwareRateUnsupported:
        return name + QStringLiteral("(sampleRate: ") + shortestDoubleText(m_sampleRate) + u')';
    case Case::audioHardwareFailure:
        return name + QStringLiteral("(osStatus: ") + QString::number(m_osStatus) + u')';
    case Case::recordingStartFailed:
        return name + QStringLiteral("(underlying: ") + quoted(m_underlying.text()) + u')';
    case Case::invalidState:
    case Case::interruptedWithNoRecovery:
        return name + u'(' + quoted(m_message) + u')';
    default:
        return name;
    }
}

bool operator==(const RecordSessionError& a, const RecordSessionError& b)
{
    if (a.m_case != b.m_case)
        return false;
    using C = RecordSessionError::Case;
    switch (a.m_case) {
    case C::hardwareRateUnsupported:
        return a.m_sampleRate == b.m_sampleRate;
    case C::audioHardwareFailure:
        return a.m_osStatus == b.m_osStatus;
    case C::recordingStartFailed:
        return a.m_underlying == b.m_underlying;
    case C::invalidState:
    case C::interruptedWithNoRecovery:
        return a.m_message == b.m_message;
    default:
        return true;
    }
}

bool RecordSessionState::canStop() const
{
    return m_kind == Kind::recording || m_kind == Kind::microphoneDisconnected || m_kind == Kind::noMicSignal;
}

bool RecordSessionState::canCancel() const
{
    return m_kind != Kind::error && m_kind != Kind::idle;
}

QString caseName(RecordSessionState::Kind value)
{
    using K = RecordSessionState::Kind;
    switch (value) {
    case K::error:
        return QStringLiteral("error");
    case K::idle:
        return QStringLiteral("idle");
    case K::starting:
        return QStringLiteral("starting");
    case K::recording:
        return QStringLiteral("recording");
    case K::stopping:
        return QStringLiteral("stopping");
    case K::microphoneDisconnected:
        return QStringLiteral("microphoneDisconnected");
    case K::noMicSignal:
        return QStringLiteral("noMicSignal");
    }
    return {};
}

QString RecordSessionState::textForm() const
{
    if (m_kind == Kind::error && m_error)
        return QStringLiteral("error(") + m_error->textForm() + u')';
    return caseName(m_kind);
}

} // namespace vorela
