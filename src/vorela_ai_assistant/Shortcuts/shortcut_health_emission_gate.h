#pragma once
// Keeps repeated shortcut health states out of telemetry: the same unhealthy state at most once
// an hour, and a secure-input state again only after a healthy report without secure input.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace vorela {

// A plain value, changed in place by its owner on the main thread.
class ShortcutHealthEmissionGate
{
public:
    // "stopped" empties the gate and "healthy" may clear secure-input states; neither is emitted.
    bool shouldEmit(const QString& status, const std::optional<QString>& reason, bool secureInputActive,
                    const QDateTime& now);

    bool isEmpty() const { return m_lastEmissionByFingerprint.isEmpty() && m_clearedSecureFingerprints.isEmpty(); }

private:
    struct Fingerprint
    {
        QString status;
        QString reason;
        bool secureInputActive = false;

        friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
        friend size_t qHash(const Fingerprint& f, size_t seed = 0)
        {
            return qHashMulti(seed, f.status, f.reason, f.secureInputActive);
        }
    };

    QHash<Fingerprint, QDateTime> m_lastEmissionByFingerprint;
    QSet<Fingerprint> m_clearedSecureFingerprints;
};

} // namespace vorela
