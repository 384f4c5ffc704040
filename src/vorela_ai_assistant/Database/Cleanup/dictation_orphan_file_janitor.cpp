#include "Database/Cleanup/dictation_orphan_file_janitor.h"
#include "Foundation/idle_thread_end.h"

#include <QDir>

namespace vorela {

namespace {

// Hidden entries are never candidates and never count toward an age.
QFileInfoList listing(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
}

QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

std::optional<QUuid> parseSessionId(const QString& text)
{
    static const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    if (text.size() != nil.size())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != nil)
        return std::nullopt;
    return id;
}

DictationMediaReferences DictationMediaReferences::make(const QList<QUuid>& sessionIds,
                                                        const QStringList& resultAudioPaths)
{
    DictationMediaReferences references;
    references.sessionIds = QSet<QUuid>(sessionIds.cbegin(), sessionIds.cend());
    for (const QString& path : resultAudioPaths) {
        const QString standardized = standardizedPath(path);
        references.resultAudioPaths.insert(standardized);
        references.resultAudioFileNames.insert(QFileInfo(standardized).fileName());
    }
    return references;
}

DictationOrphanFileJanitor::DictationOrphanFileJanitor(const QString& userId)
    : m_folders(DictationFolders::forUser(userId))
    , m_logger(QStringLiteral("com.vorela.ai-assistant.DictationOrphanFileJanitor"))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.DictationOrphanFileJanitor")))
{
    // A sweep now and then: no thread in between.
    fdn::endThreadWhenIdle(*m_queue);
}

DictationOrphanFileJanitor::~DictationOrphanFileJanitor() = default;

QCoro::Task<int> DictationOrphanFileJanitor::sweep(DictationMediaReferences references, QDateTime now,
                                                   double minimumAge)
{
    return m_queue->run(
        [this, references = std::move(references), now, minimumAge] { return sweepNow(references, now, minimumAge); });
}

int DictationOrphanFileJanitor::sweepNow(const DictationMediaReferences& references, const QDateTime& now,
                                         double minimumAge) const
{
    const QString sessions = QStringLiteral("sessions");
    const int total = sweepSessionDirectories(m_folders.audio, QDir(m_folders.audio).filePath(sessions),
                                              references.sessionIds, now, minimumAge)
        + sweepSessionDirectories(m_folders.logs, QDir(m_folders.logs).filePath(sessions), references.sessionIds, now,
                                  minimumAge)
        + sweepResultAudio(m_folders.audio, QDir(m_folders.audio).filePath(QStringLiteral("results")), references, now,
                           minimumAge);
    if (total >= 1) {
        m_logger.info(QStringLiteral("orphan file janitor reclaimed ") + QString::number(total)
                      + QStringLiteral(" unreferenced item(s)"));
    }
    return total;
}

int DictationOrphanFileJanitor::sweepSessionDirectories(const QString& dictationFolder, const QString& at,
                                                        const QSet<QUuid>& sessionIds, const QDateTime& now,
                                                        double minimumAge) const
{
    int removed = 0;
    for (const QFileInfo& entry : listing(at)) {
        // Judged by name only: a plain file with a session's name counts like its folder.
        const std::optional<QUuid> id = parseSessionId(entry.fileName());
        if (!id || sessionIds.contains(*id))
            continue;
        if (isOldEnough(entry, now, minimumAge) && remove(entry, dictationFolder))
            ++removed;
    }
    return removed;
}

int DictationOrphanFileJanitor::sweepResultAudio(const QString& dictationFolder, const QString& at,
                                                 const DictationMediaReferences& references, const QDateTime& now,
                                                 double minimumAge) const
{
    int removed = 0;
    for (const QFileInfo& entry : listing(at)) {
        if (entry.suffix().toLower() != QLatin1String("wav"))
            continue;
        if (!parseSessionId(entry.completeBaseName()))
            continue;
        const QString standardized = standardizedPath(entry.filePath());
        if (references.resultAudioPaths.contains(standardized))
            continue;
        // The same file name keeps a file even when the stored path points elsewhere.
        if (references.resultAudioFileNames.contains(QFileInfo(standardized).fileName()))
            continue;
        if (isOldEnough(entry, now, minimumAge) && remove(entry, dictationFolder))
            ++removed;
    }
    return removed;
}

bool DictationOrphanFileJanitor::isOldEnough(const QFileInfo& item, const QDateTime& now, double minimumAge)
{
    std::optional<QDateTime> latest = latestTimestamp(item);
    if (!latest)
        return false;
    // A recording still writes into its folder: the newest direct child decides.
    for (const QFileInfo& child : listing(item.filePath())) {
        const std::optional<QDateTime> stamp = latestTimestamp(child);
        if (stamp && *stamp > *latest)
            latest = stamp;
    }
    return static_cast<double>(latest->msecsTo(now)) / 1000.0 >= minimumAge;
}

std::optional<QDateTime> DictationOrphanFileJanitor::latestTimestamp(const QFileInfo& item)
{
    QFileInfo fresh(item.filePath());
    if (!fresh.exists())
        return std::nullopt;
    const QDateTime modified = fresh.lastModified();
    const QDateTime created = fresh.birthTime();
    if (modified.isValid() && created.isValid())
        return std::max(modified, created);
    if (modified.isValid())
        return modified;
    if (created.isValid())
        return created;
    return std::nullopt;
}

bool DictationOrphanFileJanitor::remove(const QFileInfo& item, const QString& dictationFolder) const
{
    try {
        return removeDictationItem(item.filePath(), dictationFolder, ContainedItemKind::fileOrFolder)
            == ContainedRemoval::removed;
    } catch (const ContainedRemovalError& e) {
        m_logger.warning(QStringLiteral("orphan file janitor failed to remove ") + item.filePath()
                         + QStringLiteral(": ") + e.detail());
        return false;
    }
}

} // namespace vorela
