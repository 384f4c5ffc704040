#pragma once

// A bounded local history of telemetry records (30 days, 20000 rows) in a SQLite database of its
// own, fed by the telemetry sinks and read back for support bundles.

#include "DatabaseKit/sqlite_database_manager.h"
#include "DatabaseKit/storable_record.h"
#include "Foundation/actor.h"
#include "Foundation/clock.h"
#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/oneshot.h"
#include "Foundation/shutdown.h"
#include "Telemetry/telemetry_record.h"
#include "Telemetry/telemetry_record_storing.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace vorela {

// One stored row; column names are the snake-case field names.
struct DiagnosticEventRecord
{
    QUuid id;
    QUuid recordId;
    QString route;
    QString kind;
    QString name;
    QDateTime timestamp;
    QString severity;
    QString privacyClass;
    QString cardinality;
    QString featureArea;
    std::optional<QUuid> sessionId;
    QString attributesJson;

    static QString tableName() { return QStringLiteral("diagnostic_events"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& table);

    // Throws fdn::EncodingError when an attribute has no JSON form (a NaN or infinite double).
    static DiagnosticEventRecord fromTelemetryRecord(TelemetryRoute route, const TelemetryRecord& record,
                                                     const fdn::JsonEncoder& encoder);

    friend bool operator==(const DiagnosticEventRecord&, const DiagnosticEventRecord&) = default;
};

FDN_JSON_FIELDS(DiagnosticEventRecord, id, recordId, route, kind, name, timestamp, severity, privacyClass, cardinality,
                featureArea, sessionId, attributesJson)

// The read form of a row. Equal (and hashed) by `id` alone.
struct DiagnosticEventSnapshot
{
    QUuid id;
    QUuid recordId;
    TelemetryRoute route = TelemetryRoute::localDiagnostic;
    QString kind;
    QString name;
    QDateTime timestamp;
    TelemetrySeverity severity = TelemetrySeverity::info;
    TelemetryPrivacyClass privacyClass = TelemetryPrivacyClass::none;
    TelemetryCardinality cardinality = TelemetryCardinality::low;
    TelemetryFeatureArea featureArea = TelemetryFeatureArea::app;
    std::optional<QUuid> sessionId;
    std::map<QString, TelemetryValue> attributes;

    // Throws fdn::DecodingError when the stored attributes are not valid. Names that match no
    // value fall back to localDiagnostic, info, none, low and app.
    static DiagnosticEventSnapshot fromRecord(const DiagnosticEventRecord& record, const fdn::JsonDecoder& decoder);

    friend bool operator==(const DiagnosticEventSnapshot& a, const DiagnosticEventSnapshot& b) { return a.id == b.id; }
};

FDN_JSON_FIELDS(DiagnosticEventSnapshot, id, recordId, route, kind, name, timestamp, severity, privacyClass,
                cardinality, featureArea, sessionId, attributes)

inline size_t qHash(const DiagnosticEventSnapshot& snapshot, size_t seed = 0)
{
    return qHash(snapshot.id, seed);
}

namespace detail {
// Holds the store's own thread, as a base so it is built before and destroyed after the actor
// that runs on it.
struct DiagnosticsThreadOwner
{
    std::unique_ptr<fdn::EventLoopThread> ownThread;
    // Or a queue of a thread shared with other short-job queues, kept while the store lives.
    std::shared_ptr<fdn::Executor> sharedQueue;
    // Released on its own thread, the thread is handed to the main thread to be joined there.
    ~DiagnosticsThreadOwner();
    DiagnosticsThreadOwner(std::unique_ptr<fdn::EventLoopThread> thread, std::shared_ptr<fdn::Executor> queue)
        : ownThread(std::move(thread))
        , sharedQueue(std::move(queue))
    {
    }
    DiagnosticsThreadOwner(DiagnosticsThreadOwner&&) = default;
};
} // namespace detail

// How much the store keeps, and how often it checks. Outside the store: g++ cannot use a nested
// struct's member defaults in a default argument of the enclosing class.
struct DiagnosticsRetentionLimits
{
    // Rows older than this many calendar days go.
    int maxAgeDays = 30;
    // Beyond this many rows the oldest go.
    qint64 maxRecordCount = 20000;
    // Retention runs again once this many records were stored since it last ran.
    qint64 writesBetweenPurges = 50;
};

class LocalDiagnosticsStore final : private detail::DiagnosticsThreadOwner,
                                    public fdn::Actor,
                                    public TelemetryRecordStoring
{
public:
    static constexpr const char* didChangeNotification = "DiagnosticsStore.didChange";

    // The program's folder under the application-support folder.
    static QString defaultDirectoryURL();

    // On its own thread, in "<default directory>/Diagnostics"; each stored batch is posted on `center`.
    explicit LocalDiagnosticsStore(std::shared_ptr<fdn::NotificationCenter> center);
    // The same on `queue` (a strand of a shared thread) instead of a thread of its own.
    LocalDiagnosticsStore(std::shared_ptr<fdn::Executor> queue, std::shared_ptr<fdn::NotificationCenter> center);
    using Limits = DiagnosticsRetentionLimits;

    // Tests: bound to `executor`, in `directory`, with retention measured on `clock`; by default
    // the stored batches are posted on a centre of the store's own.
    LocalDiagnosticsStore(
        fdn::Executor& executor, QString directory, fdn::Clock& clock = fdn::defaultClock(), Limits limits = {},
        std::shared_ptr<fdn::NotificationCenter> center = std::make_shared<fdn::NotificationCenter>());
    ~LocalDiagnosticsStore() override;

    // Stores one row per record under `route`. Never fails: a failure is logged and ends the batch.
    QCoro::Task<void> appendBatch(TelemetryRoute route, QList<TelemetryRecord> records) override;
    // Rows at or after `since`, oldest first. Descending: only the newest `limit` rows.
    QCoro::Task<QList<DiagnosticEventSnapshot>> fetchEvents(QDateTime since, qint64 limit, bool ascending);
    // Rows in [since, until], oldest first (ties by id), at most `limit` of them from `offset` on:
    // a reader of the whole window pages through it without holding it all.
    QCoro::Task<QList<DiagnosticEventSnapshot>> fetchEventPage(QDateTime since, QDateTime until, qint64 offset,
                                                               qint64 limit);
    QCoro::Task<void> openIfNeeded();
    QCoro::Task<void> enforceRetention();
    // The quit's close: once the batches under way are stored, the file is closed with its log
    // copied whole into it. A later call opens it again.
    QCoro::Task<void> close();

    const QString& directoryURL() const { return m_directoryURL; }
    // Read on the store's executor.
    qint64 writesSincePurge() const { return m_writesSincePurge; }
    static constexpr qint64 maxRecordCount = Limits{}.maxRecordCount;
    const Limits& limits() const { return m_limits; }

private:
    LocalDiagnosticsStore(detail::DiagnosticsThreadOwner owner, fdn::Executor* executor, QString directory,
                          fdn::Clock& clock, Limits limits, std::shared_ptr<fdn::NotificationCenter> center);
    QCoro::Task<void> appendIsolated(TelemetryRoute route, QList<TelemetryRecord> records);
    QCoro::Task<QList<DiagnosticEventSnapshot>> fetchIsolated(QDateTime since, qint64 limit, bool ascending);
    QCoro::Task<QList<DiagnosticEventSnapshot>> fetchPageIsolated(QDateTime since, QDateTime until, qint64 offset,
                                                                  qint64 limit);
    QCoro::Task<void> openIsolated();
    QCoro::Task<void> retentionIsolated();
    QCoro::Task<void> closeIsolated();

    fdn::Logger m_logger;
    std::unique_ptr<DatabaseKit::SQLiteDatabaseManager> m_databaseManager;
    QString m_directoryURL;
    fdn::Clock& m_clock;
    Limits m_limits;
    const std::shared_ptr<fdn::NotificationCenter> m_center;
    fdn::JsonEncoder m_encoder;
    fdn::JsonDecoder m_decoder;
    bool m_isOpen = false;
    std::optional<fdn::OneShot<bool>> m_openInProgress;
    qint64 m_writesSincePurge = 0;
    // Batches between their start and their last write; the close waits for them.
    fdn::WorkUnderWay m_batches;
};

// "<domain>#<code>:<type>" of a failure, without its message text.
QString diagnosticsErrorSummary(std::exception_ptr error);

} // namespace vorela
