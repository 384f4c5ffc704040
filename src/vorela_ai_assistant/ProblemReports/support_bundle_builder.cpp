#include "ProblemReports/support_bundle_builder.h"

#include "Foundation/thread_pool_task.h"
#include "ProblemReports/local_diagnostics_store.h"

#include "Dictation/Results/Reports/dictation_failure_report_format.h"
#include "Telemetry/Service/app_environment.h"
#include "Telemetry/Service/app_health_measurement_store.h"
#include "Telemetry/Service/observability.h"

#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/bundle.h"
#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/numbers.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"
#include "Platform/ModelArchive/zip_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {

namespace {

using fdn::inBackground;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.SupportBundleBuilder"));
    return instance;
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString dateText(const QDateTime& at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

bool isIgnoredName(const QString& name)
{
    return name == QLatin1String(".DS_Store") || name == QLatin1String(".localized") || name == QLatin1String("Icon\r")
        || name == QLatin1String("__MACOSX");
}

bool isRealDirectory(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsAsAnything(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The real folder of `path` lies inside the real `folder`: no linked folder on the way leads out.
bool liesInside(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !root.isEmpty() && !parent.isEmpty() && (parent == root || parent.startsWith(root + QLatin1Char('/')));
}

// The names in `folder` that are not hidden and not ignored, in name order.
QStringList listing(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        throw SupportBundleError(QStringLiteral("The folder ") + QFileInfo(folder).fileName()
                                 + QStringLiteral(" cannot be listed"));
    QStringList names;
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!isIgnoredName(name))
            names << name;
    }
    return names;
}

void makeFolder(const QString& path)
{
    QString error;
    if (!fdn::files::makePrivateFolder(path, &error, fdn::files::ExistingFolders::keep))
        throw SupportBundleError(QStringLiteral("Cannot create a folder: ") + error);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QString error;
    if (!fdn::files::writePrivateFile(path, data, &error))
        throw SupportBundleError(QStringLiteral("Cannot write ") + QFileInfo(path).fileName() + QStringLiteral(": ")
                                 + error);
}

enum class Copied { copied, notARegularFile };

// Copies a regular file that lies inside `folder`; links and other kinds are never followed.
Copied copyRegularFile(const QString& source, const QString& destination, const QString& folder)
{
    if (!liesInside(source, folder))
        return Copied::notARegularFile;
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        if (errno == ELOOP || errno == ENOENT)
            return Copied::notARegularFile;
        throw SupportBundleError(QStringLiteral("Cannot read ") + QFileInfo(source).fileName() + QStringLiteral(": ")
                                 + errnoText(errno));
    }
    struct stat info
    {
    };
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return Copied::notARegularFile;
    }
    if (existsAsAnything(destination))
        QFile::remove(destination);
    const int out = fdn::files::openPrivateFile(destination, O_WRONLY | O_TRUNC);
    if (out < 0) {
        const int number = errno;
        ::close(in);
        throw SupportBundleError(QStringLiteral("Cannot write ") + QFileInfo(destination).fileName()
                                 + QStringLiteral(": ") + errnoText(number));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const int number = errno;
            ::close(in);
            ::close(out);
            if (got < 0)
                throw SupportBundleError(QStringLiteral("Cannot read ") + QFileInfo(source).fileName()
                                         + QStringLiteral(": ") + errnoText(number));
            return Copied::copied;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0) {
                const int number = errno;
                ::close(in);
                ::close(out);
                throw SupportBundleError(QStringLiteral("Cannot write ") + QFileInfo(destination).fileName()
                                         + QStringLiteral(": ") + errnoText(number));
            }
            written += put;
        }
    }
}

void copyOrSkip(const QString& source, const QString& destination, const QString& folder)
{
    if (copyRegularFile(source, destination, folder) == Copied::notARegularFile && existsAsAnything(source))
        logger().warning(QStringLiteral("Left out of the support bundle, not a regular file inside its folder: ")
                         + QFileInfo(source).fileName());
}

QString errorType(const std::exception& error)
{
    QString name = errorTypeName(error);
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

// The ".log" files of a caches folder, copied into `destination`; the first failure ends it.
void copyLogFolder(const QString& source, const QString& destination, const QString& failureLine)
{
    if (source.isEmpty() || !isRealDirectory(source))
        return;
    try {
        makeFolder(destination);
        for (const QString& name : listing(source)) {
            if (name.startsWith(QLatin1Char('.')) || QFileInfo(name).suffix() != QLatin1String("log"))
                continue;
            copyOrSkip(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name, source);
        }
    } catch (const SupportBundleError& e) {
        logger().warning(failureLine + e.description());
    }
}

constexpr qsizetype eventPageSize = 500;

// A failure report's manifest is small; anything bigger is no manifest of ours.
constexpr qint64 maxFailureManifestBytes = 1024 * 1024;

qsizetype copyFailureReports(const QString& reportsFolder, const QUuid& sessionId, const QString& destination)
{
    QString folder = reportsFolder;
    if (isRealDirectory(reportsFolder + QStringLiteral("/reports")))
        folder = reportsFolder + QStringLiteral("/reports");
    if (!isRealDirectory(folder))
        return 0;
    qsizetype count = 0;
    for (const QString& name : listing(folder)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString entry = folder + QLatin1Char('/') + name;
        const QString manifest = entry + QStringLiteral("/manifest.json");
        if (!isRealDirectory(entry) || !existsAsAnything(manifest))
            continue;
        QFile file(manifest);
        const QFileInfo info(manifest);
        if (info.isSymLink() || !info.isFile() || info.size() > maxFailureManifestBytes
            || !file.open(QIODevice::ReadOnly))
            throw SupportBundleError(QStringLiteral("A failure report's manifest cannot be read"));
        const DictationFailureReport report = decodeFailureReport(file.read(maxFailureManifestBytes + 1));
        if (report.sessionId != sessionId)
            continue;
        makeFolder(destination + QLatin1Char('/') + name);
        if (copyRegularFile(manifest, destination + QLatin1Char('/') + name + QStringLiteral("/manifest.json"), folder)
            == Copied::copied)
            ++count;
    }
    return count;
}

QList<QUuid> withoutRepeats(const QList<QUuid>& ids)
{
    QList<QUuid> unique;
    QSet<QUuid> seen;
    for (const QUuid& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique << id;
        }
    }
    return unique;
}

void copyDictationSessions(const QString& storageRoot, const QList<QUuid>& requested, const QString& workFolder)
{
    const QList<QUuid> ids = withoutRepeats(requested);
    if (ids.isEmpty() || !isRealDirectory(storageRoot))
        return;
    for (const QString& user : listing(storageRoot)) {
        if (user.startsWith(QLatin1Char('.')))
            continue;
        const QString userFolder = storageRoot + QLatin1Char('/') + user;
        if (!isRealDirectory(userFolder))
            continue;
        for (const QUuid& id : ids) {
            const QString logsFolder = userFolder + QStringLiteral("/DictationLogs/sessions/") + idText(id);
            const QString log = logsFolder + QStringLiteral("/session.log");
            const QString destination = workFolder + QStringLiteral("/DictationSessions/") + idText(id);
            bool copiedLog = false;
            if (existsAsAnything(log)) {
                makeFolder(destination);
                copiedLog = copyRegularFile(log, destination + QStringLiteral("/session.log"), logsFolder)
                    == Copied::copied;
                if (!copiedLog)
                    logger().warning(
                        QStringLiteral("Left out of the support bundle, not a regular file inside its folder: "
                                       "session.log"));
            }
            const qsizetype reports = copyFailureReports(userFolder + QStringLiteral("/DictationReports"), id,
                                                         destination + QStringLiteral("/failure-reports"));
            if (!copiedLog && reports < 1 && QDir(destination).exists()) {
                QDir().rmdir(destination + QStringLiteral("/failure-reports"));
                QDir().rmdir(destination);
            }
        }
    }
}

void copySessionArtifacts(const QList<SupportBundleSessionArtifact>& artifacts, const QString& storageRoot,
                          const QString& workFolder)
{
    QSet<QUuid> seen;
    for (const SupportBundleSessionArtifact& artifact : artifacts) {
        if (seen.contains(artifact.sessionId))
            continue;
        seen.insert(artifact.sessionId);
        if (!existsAsAnything(artifact.logFilePath))
            continue;
        const QString destination = workFolder + QStringLiteral("/DictationSessions/") + idText(artifact.sessionId);
        makeFolder(destination);
        if (copyRegularFile(artifact.logFilePath, destination + QStringLiteral("/session.log"), storageRoot)
            != Copied::copied) {
            logger().warning(
                QStringLiteral("Left out of the support bundle, not a regular file inside its folder: session.log"));
            QDir().rmdir(destination);
        }
    }
}

// "diagnostics-events.json" written a page of events at a time, pretty-printed like the
// manifest, so the window is never held whole.
class EventsFile
{
public:
    explicit EventsFile(const QString& path)
    {
        const int fd = fdn::files::openPrivateFile(path, O_WRONLY | O_TRUNC);
        if (fd < 0 || !m_out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            throw SupportBundleError(QStringLiteral("Cannot write diagnostics-events.json"));
        }
        m_encoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    }

    void append(const QList<DiagnosticEventSnapshot>& events)
    {
        const fdn::JsonWriter writer(fdn::JsonWriterOptions{.prettyPrinted = true, .escapeSlashes = true});
        QByteArray chunk;
        for (const DiagnosticEventSnapshot& event : events) {
            QByteArray element = writer.write(m_encoder.toValue(event));
            while (element.endsWith('\n'))
                element.chop(1);
            element.replace("\n", "\n  ");
            chunk += (m_count++ == 0 ? "[\n  " : ",\n  ") + element;
        }
        put(chunk);
    }

    void finish()
    {
        put(m_count == 0 ? QByteArray("[\n\n]") : QByteArray("\n]"));
        if (!m_out.flush())
            throw SupportBundleError(QStringLiteral("Cannot write diagnostics-events.json"));
        m_out.close();
    }

private:
    void put(const QByteArray& bytes)
    {
        if (m_out.write(bytes) != bytes.size())
            throw SupportBundleError(QStringLiteral("Cannot write diagnostics-events.json"));
    }

    QFile m_out;
    fdn::JsonEncoder m_encoder;
    qint64 m_count = 0;
};

struct ManifestCounts
{
    qint64 events = 0;
    qint64 sessionMatches = 0;
    qint64 logRecords = 0;
    qint64 logBytes = 0;
    bool appHealthSummary = false;
};

QByteArray manifestJson(const SupportBundleBuildRequest& request, const ManifestCounts& counts,
                        const QStringList& warnings)
{
    const AppBundleInfo bundle = AppBundleInfo::main();
    const auto info = [&](const char* key) {
        const QVariant value = bundle.infoDictionary ? bundle.infoDictionary->value(QString::fromLatin1(key))
                                                     : QVariant();
        return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
    };
    QJsonArray sessionIds;
    for (const QUuid& id : request.storageArtifactSessionIds)
        sessionIds.append(idText(id));
    const QJsonObject manifest{
        {QStringLiteral("generatedAt"), dateText(QDateTime::currentDateTimeUtc())},
        {QStringLiteral("incidentType"), request.incidentType},
        {QStringLiteral("incidentId"), idText(request.incidentId)},
        {QStringLiteral("sessionId"), request.sessionId ? idText(*request.sessionId) : QString()},
        {QStringLiteral("since"), dateText(request.since)},
        {QStringLiteral("until"), dateText(request.until)},
        {QStringLiteral("reason"), request.reason},
        {QStringLiteral("userMessage"), request.userMessage},
        {QStringLiteral("bundleIdentifier"), bundle.identifier.value_or(QStringLiteral("unknown"))},
        {QStringLiteral("appVersion"), info("CFBundleShortVersionString")},
        {QStringLiteral("buildNumber"), info("CFBundleVersion")},
        {QStringLiteral("diagnosticsCount"), counts.events},
        {QStringLiteral("diagnosticsSessionMatchCount"), counts.sessionMatches},
        {QStringLiteral("diagnosticsContextCount"), counts.events},
        {QStringLiteral("logRecordCount"), counts.logRecords},
        {QStringLiteral("includedLogs"), request.includeLogs},
        {QStringLiteral("includedStorageArtifacts"), request.includeStorageArtifacts},
        {QStringLiteral("includedAppHealthSummary"), counts.appHealthSummary},
        {QStringLiteral("storageArtifactSessionCount"), qint64(request.storageArtifactSessionIds.size())},
        {QStringLiteral("storageArtifactSessionIds"), sessionIds},
        {QStringLiteral("log_source"), QStringLiteral("jsonl")},
        {QStringLiteral("log_records_total"), counts.logRecords},
        {QStringLiteral("log_bytes_total"), counts.logBytes},
        {QStringLiteral("partial"), !warnings.isEmpty()},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings)},
        {QStringLiteral("log_schema_version"), 1},
    };
    return fdn::JsonWriter(fdn::JsonWriterOptions{.prettyPrinted = true, .escapeSlashes = true}).write(manifest);
}

// Packs the work folder into a private archive inside it, then moves that into `output`.
QString exportBundle(const QString& workFolder, const QString& output, const QString& baseName)
{
    makeFolder(output);
    const QString packing = workFolder + QStringLiteral("/.bundle.zip");
    {
        Platform::ZipWriter zip(packing);
        zip.addTree(workFolder, QString(), [&packing](const QString& path, const QString& entry) {
            return !isIgnoredName(entry) && path != packing;
        });
        if (!zip.close())
            throw SupportBundleError(QStringLiteral("The archive could not be written: ") + zip.failure());
    }
    if (::chmod(QFile::encodeName(packing).constData(), 0600) != 0)
        throw SupportBundleError(QStringLiteral("The archive could not be made private: ") + errnoText(errno));
    const QString archive = output + QLatin1Char('/') + baseName + QStringLiteral(".zip");
    if (existsAsAnything(archive))
        QFile::remove(archive);
    if (::rename(QFile::encodeName(packing).constData(), QFile::encodeName(archive).constData()) != 0) {
        // Another file system: a private copy beside the archive, then renamed over it.
        if (errno != EXDEV || copyRegularFile(packing, archive + QStringLiteral(".part"), workFolder) != Copied::copied
            || ::rename(QFile::encodeName(archive + QStringLiteral(".part")).constData(),
                        QFile::encodeName(archive).constData())
                != 0)
            throw SupportBundleError(QStringLiteral("The archive could not be moved to its folder: ")
                                     + errnoText(errno));
    }
    return archive;
}

bool isUuidName(const QString& name)
{
    const QUuid id = QUuid::fromString(name);
    return !id.isNull() && idText(id) == name.toUpper() && name.size() == 36;
}

} // namespace

SupportBundleError::SupportBundleError(const QString& description)
    : std::runtime_error(description.toStdString())
    , m_description(description)
{
}

SupportBundleFolders SupportBundleFolders::standard(std::optional<QString> destination)
{
    SupportBundleFolders folders;
    folders.applicationFolder = LocalDiagnosticsStore::defaultDirectoryURL();
    folders.destinationFolder = std::move(destination);
    folders.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    folders.storageRoot = folders.applicationFolder + QStringLiteral("/storage");
    folders.shortcutLogs = fdn::paths::appDataDirectory() + QStringLiteral("/ShortcutLogs");
    folders.audioRecordingLogs = fdn::paths::cachesDirectory() + QLatin1Char('/') + fdn::Bundle::identifier()
        + QStringLiteral("/AudioRecordingLogs");
    return folders;
}

QString SupportBundleFolders::exportsFolder() const
{
    return applicationFolder + QStringLiteral("/DiagnosticsExports");
}

SupportBundleBuilder::SupportBundleBuilder(SupportBundleSources sources, SupportBundleFolders folders)
    : m_sources(std::move(sources))
    , m_folders(std::move(folders))
{
}

QString SupportBundleBuilder::incidentArchiveName(const QDateTime& at)
{
    return QStringLiteral("Vorela-Incident-") + at.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

void SupportBundleBuilder::removeStaleWorkFolders(const QString& exportsFolder, const QDateTime& now)
{
    QDir dir(exportsFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = exportsFolder + QLatin1Char('/') + name;
        if (!isUuidName(name) || !isRealDirectory(path))
            continue;
        const QDateTime modified = QFileInfo(path).lastModified();
        if (modified.isValid() && modified.secsTo(now) > staleWorkFolderSeconds) {
            logger().info(QStringLiteral("Removing a support bundle work folder left by an earlier build"));
            QDir(path).removeRecursively();
        }
    }
}

std::optional<QByteArray> SupportBundleBuilder::readableLogLine(const QByteArray& line)
{
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    // A record without a time a date can hold is not a log line of ours.
    const auto milliseconds = fdn::truncatedInt64(record.value(QStringLiteral("t")).toDouble(qQNaN()) * 1000.0);
    if (!milliseconds)
        return std::nullopt;
    const auto text = [&](const char* key, const QString& fallback) {
        const QJsonValue value = record.value(QLatin1String(key));
        return value.isString() ? value.toString() : fallback;
    };
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*milliseconds, Qt::UTC);
    return (dateText(at) + QLatin1Char(' ') + text("lbl", QStringLiteral("unknown")) + QStringLiteral(" [")
            + text("lvl", QStringLiteral("info")) + QStringLiteral("] ") + text("msg", QString()))
        .toUtf8();
}

bool SupportBundleBuilder::renderReadableLog(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return true;
    const int fd = fdn::files::openPrivateFile(destination + QStringLiteral(".part"), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QByteArray chunk;
    bool first = true;
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const std::optional<QByteArray> readable = readableLogLine(line);
        if (!readable)
            continue;
        if (!first)
            chunk += '\n';
        first = false;
        chunk += *readable;
        if (chunk.size() > 256 * 1024) {
            ok = out.write(chunk) == chunk.size();
            chunk.clear();
        }
    }
    ok = ok && out.write(chunk) == chunk.size() && out.flush();
    out.close();
    if (!ok
        || ::rename(QFile::encodeName(destination + QStringLiteral(".part")).constData(),
                    QFile::encodeName(destination).constData())
            != 0) {
        QFile::remove(destination + QStringLiteral(".part"));
        return false;
    }
    return true;
}

QCoro::Task<QString> SupportBundleBuilder::buildBundle(SupportBundleBuildRequest request)
{
    const QDateTime started = QDateTime::currentDateTime();
    const QString baseName = incidentArchiveName(started);
    const QString exports = m_folders.exportsFolder();
    const QString workFolder = exports + QLatin1Char('/') + idText(QUuid::createUuid());
    auto prepare = [exports, workFolder, started] {
        makeFolder(exports);
        removeStaleWorkFolders(exports, started);
        QString error;
        if (!fdn::files::makePrivateFolder(workFolder, &error))
            throw SupportBundleError(QStringLiteral("Cannot create the work folder: ") + error);
    };
    co_await inBackground(std::move(prepare));

    const auto removeWorkFolder = [workFolder] { QDir(workFolder).removeRecursively(); };
    QStringList warnings;
    try {
        // The logs are exported on the thread pool while the events are paged into their file.
        using LogExport = std::pair<LoggingSupport::JSONLogRecordSlice, QString>;
        std::optional<QCoro::Task<LogExport>> exporting;
        if (request.includeLogs && m_sources.jsonLogReader) {
            co_await LoggingSupport::LoggingBootstrap::flushAsync();
            auto reader = m_sources.jsonLogReader;
            const double since = double(request.since.toMSecsSinceEpoch()) / 1000.0;
            const double until = double(request.until.toMSecsSinceEpoch()) / 1000.0;
            auto exportLogs = [reader, since, until, workFolder]() -> LogExport {
                const QString jsonl = workFolder + QStringLiteral("/logs.jsonl");
                try {
                    const auto slice = reader->exportRecordsNow(since, until, jsonl,
                                                                &LoggingSupport::LogMessageScrubber::scrub);
                    if (slice.recordCount < 1) {
                        QFile::remove(jsonl);
                        return {slice, QString()};
                    }
                    if (!renderReadableLog(jsonl, workFolder + QStringLiteral("/logs.log"))) {
                        QFile::remove(jsonl);
                        return {{}, QStringLiteral("LogRenderError")};
                    }
                    return {slice, QString()};
                } catch (const std::exception& e) {
                    QFile::remove(jsonl);
                    return {{}, errorType(e)};
                }
            };
            exporting.emplace(inBackground(std::move(exportLogs)));
        }

        ManifestCounts counts;
        std::exception_ptr pagingFailure;
        try {
            EventsFile eventsFile(workFolder + QStringLiteral("/diagnostics-events.json"));
            for (qint64 offset = 0;;) {
                const QList<DiagnosticEventSnapshot> page = co_await m_sources.diagnosticsStore->fetchEventPage(
                    request.since, request.until, offset, eventPageSize);
                counts.events += page.size();
                counts.sessionMatches += request.sessionId
                    ? std::count_if(page.cbegin(), page.cend(),
                                    [&](const auto& event) { return event.sessionId == request.sessionId; })
                    : page.size();
                eventsFile.append(page);
                if (page.size() < eventPageSize)
                    break;
                offset += page.size();
            }
            eventsFile.finish();
        } catch (...) {
            pagingFailure = std::current_exception();
        }
        // The export writes into the work folder: it ends before anything may remove that.
        std::optional<LogExport> exported;
        if (exporting)
            exported = co_await std::move(*exporting);
        if (pagingFailure)
            std::rethrow_exception(pagingFailure);

        if (request.sessionId && counts.events > 0 && counts.sessionMatches == 0)
            warnings << QStringLiteral("diagnostics_session_match_empty_context_included");
        if (request.includeLogs && !m_sources.jsonLogReader) {
            warnings << QStringLiteral("logs_unavailable:no_jsonl_reader");
        } else if (exported && !exported->second.isEmpty()) {
            warnings << QStringLiteral("logs_unavailable:") + exported->second;
        } else if (exported) {
            counts.logRecords = exported->first.recordCount;
            counts.logBytes = exported->first.bytesWritten;
        }
        if (counts.events == 0)
            warnings << QStringLiteral("diagnostics_empty");
        if (request.includeLogs && counts.logRecords == 0
            && !std::any_of(warnings.cbegin(), warnings.cend(),
                            [](const QString& w) { return w.startsWith(QStringLiteral("logs_unavailable:")); }))
            warnings << QStringLiteral("logs_empty");

        std::optional<QByteArray> healthSummary;
        if (m_sources.appHealthMeasurementStore) {
            const auto summary = m_sources.appHealthMeasurementStore->resourceSummary(QDateTime::currentDateTimeUtc());
            if (summary.hasMeasurements())
                healthSummary = summary.toJson();
        }

        auto fileWork = [request, workFolder, folders = m_folders, counts, warnings, healthSummary]() mutable {
            if (request.includeStorageArtifacts) {
                try {
                    if (!request.sessionArtifacts.isEmpty())
                        copySessionArtifacts(request.sessionArtifacts, folders.storageRoot, workFolder);
                    else
                        copyDictationSessions(folders.storageRoot, request.storageArtifactSessionIds, workFolder);
                } catch (const std::exception& e) {
                    warnings << QStringLiteral("storage_artifacts_partial:") + errorType(e);
                }
            }
            if (healthSummary) {
                try {
                    makeFolder(workFolder + QStringLiteral("/Diagnostics"));
                    writeFile(workFolder + QStringLiteral("/Diagnostics/app-health-summary.json"), *healthSummary);
                    counts.appHealthSummary = true;
                } catch (const std::exception& e) {
                    warnings << QStringLiteral("app_health_summary_unavailable:") + errorType(e);
                }
            }
            writeFile(workFolder + QStringLiteral("/manifest.json"), manifestJson(request, counts, warnings));
        };
        co_await inBackground(std::move(fileWork));

        if (m_sources.flushShortcutLogs)
            m_sources.flushShortcutLogs();
        QString output = m_folders.destinationFolder.value_or(QString());
        if (output.isEmpty())
            output = !m_folders.downloadsFolder.isEmpty() && isRealDirectory(m_folders.downloadsFolder)
                ? m_folders.downloadsFolder
                : exports;
        auto finish = [workFolder, folders = m_folders, output, baseName] {
            copyLogFolder(folders.shortcutLogs, workFolder + QStringLiteral("/shortcut-logs"),
                          QStringLiteral("Failed to copy shortcut logs into support bundle: "));
            copyLogFolder(folders.audioRecordingLogs, workFolder + QStringLiteral("/audio-recording-logs"),
                          QStringLiteral("Failed to copy audio recording logs into support bundle: "));
            return exportBundle(workFolder, output, baseName);
        };
        const QString archive = co_await inBackground(std::move(finish));
        co_await inBackground(removeWorkFolder);
        if (m_sources.revealExport)
            m_sources.revealExport(archive);
        co_return archive;
    } catch (...) {
        removeWorkFolder();
        throw;
    }
}

} // namespace vorela
