// What the synthesis pipeline asks of the voice provider: the status of a voice's model files,
// downloads, removal and repairs. FolderVoiceProvider is a double over the models folder that
// records what it was asked; the real provider downloads.
#pragma once

#include "Tessaline/speech_types.h"
#include "Tessaline/tessaline_voice.h"

#include <QString>

#include <mutex>
#include <set>
#include <vector>

namespace Tessaline {

class VoiceProvider
{
public:
    virtual ~VoiceProvider() = default;
    virtual FileStatus fileStatus(const Voice& voice) = 0;
    virtual void downloadFiles(const Voice& voice, const std::set<ModelRole>& updatingRoles) = 0;
    // True when neither primary file exists afterwards.
    virtual bool removeFiles(const Voice& voice) = 0;
    virtual void markPendingRepair(const Voice& voice) = 0;
};

class FolderVoiceProvider : public VoiceProvider
{
public:
    struct DownloadRequest
    {
        QString voiceId;
        std::set<ModelRole> updatingRoles;
    };

    // readyToPlay for a file in the models folder, downloading for a source marked below,
    // toBeDownloaded otherwise; the two primary files combined.
    FileStatus fileStatus(const Voice& voice) override;
    void downloadFiles(const Voice& voice, const std::set<ModelRole>& updatingRoles) override;
    bool removeFiles(const Voice& voice) override;
    void markPendingRepair(const Voice& voice) override;

    // Tests: a download of `source` runs at `progress`.
    void setDownloading(const MLModelSource& source, double progress);
    std::vector<DownloadRequest> downloadRequests() const;
    std::vector<QString> removedVoices() const;
    std::vector<QString> pendingRepairs() const;

private:
    FileStatus statusOf(const MLModelSource& source) const;

    mutable std::mutex m_mutex;
    std::vector<std::pair<QString, double>> m_downloading;
    std::vector<DownloadRequest> m_downloadRequests;
    std::vector<QString> m_removedVoices;
    std::vector<QString> m_pendingRepairs;
};

} // namespace Tessaline
