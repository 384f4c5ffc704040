#pragma once

// Where the telemetry sinks keep records on this device. The local diagnostics store, which sits
// above telemetry, is the one the application uses.

#include "Telemetry/telemetry_record.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace vorela {

class TelemetryRecordStoring
{
public:
    virtual ~TelemetryRecordStoring() = default;
    // Stores one row per record under `route`. Never fails: a failure is logged and ends the batch.
    virtual QCoro::Task<void> appendBatch(TelemetryRoute route, QList<TelemetryRecord> records) = 0;
};

} // namespace vorela
