#pragma once
// Lets the success telemetry of an ID-token operation out once per user, anonymity and
// operation, until the signed-in user changes (the owner resets it then).

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <unordered_set>

namespace vorela {

class AuthSuccessEmissionGate
{
public:
    struct Key
    {
        QString userId;
        bool isAnonymous = false;
        QString operation; // "get_id_token" or "force_refresh_id_token"

        friend bool operator==(const Key&, const Key&) = default;
    };

    // Records the key; true only when it was not recorded since the last reset.
    bool shouldEmit(const QString& userId, bool isAnonymous, const QString& operation);
    void reset() { m_emittedKeys.clear(); }

    std::size_t emittedKeyCount() const { return m_emittedKeys.size(); }

private:
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const noexcept;
    };

    std::unordered_set<Key, KeyHash> m_emittedKeys;
};

} // namespace vorela
