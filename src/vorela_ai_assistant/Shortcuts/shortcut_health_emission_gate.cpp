#include "Shortcuts/shortcut_health_emission_gate.h"

namespace vorela {

namespace {
constexpr qint64 windowSeconds = 3600;

bool isSecureInputStatus(const QString& status)
{
    return status == QLatin1String("secure_input_active") || status == QLatin1String("tap_disabled_secure_input");
}
} // namespace

bool ShortcutHealthEmissionGate::shouldEmit(const QString& status, const std::optional<QString>& reason,
                                            bool secureInputActive, const QDateTime& now)
{
    if (status == QLatin1String("stopped")) {
        m_lastEmissionByFingerprint.clear();
        m_clearedSecureFingerprints.clear();
        return false;
    }
    if (status == QLatin1String("healthy")) {
        if (!secureInputActive) {
            for (auto it = m_lastEmissionByFingerprint.cbegin(); it != m_lastEmissionByFingerprint.cend(); ++it) {
                if (isSecureInputStatus(it.key().status))
                    m_clearedSecureFingerprints.insert(it.key());
            }
        }
        return false;
    }
    const Fingerprint fingerprint{status, reason.value_or(QString()), secureInputActive};
    const auto last = m_lastEmissionByFingerprint.constFind(fingerprint);
    const bool emittedBefore = last != m_lastEmissionByFingerprint.cend();
    // Exactly an hour counts as old enough.
    const bool withinWindow = emittedBefore && last.value().msecsTo(now) < windowSeconds * 1000;
    if (isSecureInputStatus(status)) {
        if (emittedBefore && (!m_clearedSecureFingerprints.contains(fingerprint) || withinWindow))
            return false;
        m_lastEmissionByFingerprint.insert(fingerprint, now);
        m_clearedSecureFingerprints.remove(fingerprint);
        return true;
    }
    if (withinWindow)
        return false;
    m_lastEmissionByFingerprint.insert(fingerprint, now);
    return true;
}

} // namespace vorela
