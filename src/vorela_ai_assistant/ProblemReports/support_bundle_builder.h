#pragma once

// One incident becomes one ZIP on disk that support reads without the program: the window's
// diagnostic events, its scrubbed log records (also as plain text), the health summary, the
// shortcut and recorder logs and chosen dictation sessions' logs, described by a manifest.
// Everything is copied into a private UUID work folder first and packed once, in process.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace LoggingSupport {
class JSONLogReader;
}

namespace vorela {

class AppHealthMeasurementStore;
class LocalDiagnosticsStore;

struct SupportBundleSessionArtifact
{
    QUuid sessionId;
    QString logFilePath;

    friend bool operator==(const SupportBundleSessionArtifact&, const SupportBundleSessionArtifact&) = default;
};

struct SupportBundleBuildRequest
{
    QUuid incidentId;
    QString incidentType;
    std::optional<QUuid> sessionId;
    // Both ends included.
    QDateTime since;
    QDateTime until;
    QString reason;
    QString userMessage;
    bool includeLogs = false;
    bool includeStorageArtifacts = false;
    QList<QUuid> storageArtifactSessionIds;
    // Logs the caller already located; when given, the ids above only reach the manifest.
    QList<SupportBundleSessionArtifact> sessionArtifacts;
};

class SupportBundleBuilding
{
public:
    virtual ~SupportBundleBuilding() = default;
    // The archive's path; the caller owns the file from then on.
    virtual QCoro::Task<QString> buildBundle(SupportBundleBuildRequest request) = 0;
};

class SupportBundleError : public std::runtime_error
{
public:
    explicit SupportBundleError(const QString& description);
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

struct SupportBundleFolders
{
    // The program's data folder; the exports folder is its "DiagnosticsExports".
    QString applicationFolder;
    // Where the archive goes: none means the downloads folder, or the exports folder without one.
    std::optional<QString> destinationFolder;
    QString downloadsFolder;
    // One folder per user, each with "DictationLogs" and "DictationReports".
    QString storageRoot;
    QString shortcutLogs;
    QString audioRecordingLogs;

    // This program's folders; `destination` as above.
    static SupportBundleFolders standard(std::optional<QString> destination);
    QString exportsFolder() const;
};

struct SupportBundleSources
{
    std::shared_ptr<LocalDiagnosticsStore> diagnosticsStore;
    std::shared_ptr<LoggingSupport::JSONLogReader> jsonLogReader;
    std::shared_ptr<AppHealthMeasurementStore> appHealthMeasurementStore;
    // Writes what the shortcut service still buffers (main thread); may be empty.
    std::function<void()> flushShortcutLogs;
    // Shows the finished archive in the file manager (main thread); empty: never.
    std::function<void(const QString&)> revealExport;
};

class SupportBundleBuilder final : public SupportBundleBuilding
{
public:
    // A work folder left by a build that was stopped goes once it is this old.
    static constexpr qint64 staleWorkFolderSeconds = 24 * 60 * 60;

    SupportBundleBuilder(SupportBundleSources sources, SupportBundleFolders folders);

    // Call on the main thread; the file work runs on the thread pool.
    QCoro::Task<QString> buildBundle(SupportBundleBuildRequest request) override;

    // "Vorela-Incident-yyyyMMdd-HHmmss" in local time.
    static QString incidentArchiveName(const QDateTime& at);
    // One plain-text line per JSON-lines record with a numeric "t"; false when `destination`
    // could not be written.
    static bool renderReadableLog(const QString& source, const QString& destination);
    // The plain-text line of one JSON-lines record ("<date> <label> [<level>] <message>");
    // nothing for a record without a numeric "t" a date can hold.
    static std::optional<QByteArray> readableLogLine(const QByteArray& line);
    // Removes UUID-named folders under `exportsFolder` older than a day; nothing else there.
    static void removeStaleWorkFolders(const QString& exportsFolder, const QDateTime& now);

private:
    SupportBundleSources m_sources;
    SupportBundleFolders m_folders;
};

} // namespace vorela
