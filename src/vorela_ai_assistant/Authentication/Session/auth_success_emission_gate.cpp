#include "Authentication/Session/auth_success_emission_gate.h"

namespace vorela {

std::size_t AuthSuccessEmissionGate::KeyHash::operator()(const Key& key) const noexcept
{
    return qHashMulti(0, key.userId, key.isAnonymous, key.operation);
}

bool AuthSuccessEmissionGate::shouldEmit(const QString& userId, bool isAnonymous, const QString& operation)
{
    return m_emittedKeys.insert(Key{userId, isAnonymous, operation}).second;
}

} // namespace vorela
