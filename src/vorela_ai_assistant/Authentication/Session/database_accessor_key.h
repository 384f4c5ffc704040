#pragma once
// The container key of the shared per-user database accessor.

#include "Database/database_accessor.h"

#include "Foundation/container.h"

namespace vorela {

// Registered by the composition root; resolving it before that stops the process.
inline const fdn::Key<DatabaseAccessor> databaseAccessorKey{
    QStringLiteral("databaseAccessor"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
