// A large session history written straight into a database opened with the application's own
// schema and migrations: the fixture the Home timeline is measured and driven over.
#pragma once

#include "DatabaseKit/sqlite_write_context.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace vorela::testing {

inline constexpr int seededSessionCount = 100000;
// Where the benchmarks' history starts, in seconds since the epoch (September 2020).
inline constexpr double defaultHistoryStart = 1.6e9;

// The transcript or read text every seeded session carries.
QString seededSessionText();

// When seeded session `index` started, in seconds since the epoch: one minute apart from
// `historyStart` on, shuffled so that insertion order is not time order.
double seededStartedAt(int index, double historyStart = defaultHistoryStart);

// Whether seeded session `index` is a listening session (every fifth; the others are dictations,
// every fiftieth of them failed).
bool isSeededListening(int index);

// Inserts `count` finished sessions inside the caller's transaction; their ids by index.
QList<QUuid> insertSeededSessions(DatabaseKit::SQLiteWriteContext& context, int count = seededSessionCount,
                                  double historyStart = defaultHistoryStart);

} // namespace vorela::testing
