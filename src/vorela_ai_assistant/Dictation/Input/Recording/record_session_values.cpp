#include "Dictation/Input/Recording/record_session_values.h"

#include "Foundation/l10n.h"
#include "Telemetry/telemetry_event.h"

#include <cmath>

namespace vorela {

namespace {

// The application's main string table; translations loaded into it replace the texts below.
const QString stringTable = QStringLiteral("Vorela");

struct DescriptionText
{
    const char* key;
    // English, for a table that lacks the key.
    const char* builtIn;
};

DescriptionText descriptionText(RecordSessionError::Case value)
{
    using C = RecordSessionError::Case;
    switch (value) {
    case C::hardwareRateUnsupported:
    case C::audioHardwareFailure:
    case C::recordingStartFailed:
    case C::deviceBusy:
        return {"dictation.error.recordingStartFailed", "Recording could not start: %@."};
    case C::invalidState:
        return {"dictation.error.invalidState", "Recording is not ready: %@."};
    case C::interruptedWithNoRecovery:
        return {"dictation.error.recordingInterrupted", "Recording stopped: %@."};
    case C::permissionDenied:
    case C::permissionRestricted:
        return {"dictation.error.permissionDenied",
                "Vorela cannot use the microphone. Allow microphone access in your system's privacy settings and "
                "try again."};
    case C::noDevicesAvailable:
        return {"dictation.error.noDevicesAvailable", "No microphone was found. Connect one and try again."};
    case C::vadInitializationFailed:
        return {"dictation.error.vadInitializationFailed", "Speech detection could not start. Try dictating again."};
    }
    return {"", ""};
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

RecordSessionError::RecordSessionError(Case c, double sampleRate, std::int32_t osStatus, SessionErrorValue underlying,
                                       QString message)
    : m_case(c)
    , m_sampleRate(sampleRate)
    , m_osStatus(osStatus)
    , m_underlying(std::move(underlying))
    , m_message(std::move(message))
{
    finish();
}

RecordSessionError RecordSessionError::hardwareRateUnsupported(double sampleRate)
{
    return RecordSessionError(Case::hardwareRateUnsupported, sampleRate);
}

RecordSessionError RecordSessionError::audioHardwareFailure(std::int32_t osStatus)
{
    return RecordSessionError(Case::audioHardwareFailure, 0, osStatus);
}

RecordSessionError RecordSessionError::recordingStartFailed(SessionErrorValue underlying)
{
    return RecordSessionError(Case::recordingStartFailed, 0, 0, std::move(underlying));
}

RecordSessionError RecordSessionError::recordingStartFailed(std::exception_ptr underlying)
{
    return recordingStartFailed(SessionErrorValue(std::move(underlying)));
}

RecordSessionError RecordSessionError::invalidState(QString message)
{
    return RecordSessionError(Case::invalidState, 0, 0, {}, std::move(message));
}

RecordSessionError RecordSessionError::interruptedWithNoRecovery(QString message)
{
    return RecordSessionError(Case::interruptedWithNoRecovery, 0, 0, {}, std::move(message));
}

void RecordSessionError::finish()
{
    m_what = description().toUtf8();
}

QString descriptionKey(RecordSessionError::Case value)
{
    return QString::fromLatin1(descriptionText(value).key);
}

std::optional<QString> descriptionArgument(const RecordSessionError& error)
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
        return std::nullopt;
    }
    return std::nullopt;
}

QString RecordSessionError::description() const
{
    const DescriptionText text = descriptionText(m_case);
    const QString key = QString::fromLatin1(text.key);
    QString pattern = fdn::l10n::string(stringTable, key);
    if (pattern == key)
        pattern = QString::fromUtf8(text.builtIn);
    if (const auto argument = descriptionArgument(*this))
        return fdn::l10n::fillPlaceholders(pattern, {*argument});
    return pattern;
}

const char* RecordSessionError::what() const noexcept
{
    return m_what.constData();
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

QString RecordSessionState::textForm() const
{
    if (m_kind == Kind::error && m_error)
        return QStringLiteral("error(") + m_error->textForm() + u')';
    return caseName(m_kind);
}

} // namespace vorela
