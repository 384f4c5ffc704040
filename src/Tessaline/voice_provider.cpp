#include "Tessaline/voice_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tessaline {

FileStatus FolderVoiceProvider::statusOf(const MLModelSource& source) const
{
    if (QFileInfo::exists(source.localFilePath()))
        return FileStatus::readyToPlay();
    const QString hash = source.contentHash();
    for (const auto& [name, progress] : m_downloading) {
        if (name == hash)
            return FileStatus::downloading(progress);
    }
    return FileStatus::toBeDownloaded();
}

FileStatus FolderVoiceProvider::fileStatus(const Voice& voice)
{
    std::lock_guard lock(m_mutex);
    return combined({statusOf(voice.primarySynthesizer().source), statusOf(voice.primaryVocoder().source)});
}

void FolderVoiceProvider::downloadFiles(const Voice& voice, const std::set<ModelRole>& updatingRoles)
{
    const FileStatus status = fileStatus(voice);
    const auto kind = status.kind();
    if (kind != FileStatus::Kind::toBeDownloaded && kind != FileStatus::Kind::failedToLoad
        && kind != FileStatus::Kind::failedToDecrypt)
        return;
    std::lock_guard lock(m_mutex);
    m_downloadRequests.push_back({voice.identifier(), updatingRoles});
}

bool FolderVoiceProvider::removeFiles(const Voice& voice)
{
    const auto remove = [](const QString& path) {
        const QFileInfo info(path);
        if (info.isDir())
            QDir(path).removeRecursively();
        else if (info.exists())
            QFile::remove(path);
    };
    const QString synthesizer = voice.primarySynthesizer().source.localFilePath();
    const QString vocoder = voice.primaryVocoder().source.localFilePath();
    remove(synthesizer);
    remove(vocoder);
    std::lock_guard lock(m_mutex);
    m_removedVoices.push_back(voice.identifier());
    return !QFileInfo::exists(synthesizer) && !QFileInfo::exists(vocoder);
}

void FolderVoiceProvider::markPendingRepair(const Voice& voice)
{
    std::lock_guard lock(m_mutex);
    m_pendingRepairs.push_back(voice.identifier());
}

void FolderVoiceProvider::setDownloading(const MLModelSource& source, double progress)
{
    std::lock_guard lock(m_mutex);
    m_downloading.emplace_back(source.contentHash(), progress);
}

std::vector<FolderVoiceProvider::DownloadRequest> FolderVoiceProvider::downloadRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_downloadRequests;
}

std::vector<QString> FolderVoiceProvider::removedVoices() const
{
    std::lock_guard lock(m_mutex);
    return m_removedVoices;
}

std::vector<QString> FolderVoiceProvider::pendingRepairs() const
{
    std::lock_guard lock(m_mutex);
    return m_pendingRepairs;
}

} // namespace Tessaline
