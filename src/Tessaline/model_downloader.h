// Coordinates the model downloads of the framework: a queue of at most three running download
// operations, each named by its source's content hash, and two streams that republish their
// progress and results keyed by source.
#pragma once

#include "Tessaline/model_download_operation.h"
#include "Tessaline/model_source.h"
#include "Tessaline/tessaline_network_monitor.h"
#include "Tessaline/speech_types.h"

#include "Foundation/value.h"

#include <memory>
#include <optional>

namespace Tessaline {

class MLModelDownloader
{
public:
    struct ProgressUpdate
    {
        MLModelSource model;
        double progress = 0;
    };
    struct ResultUpdate
    {
        MLModelSource model;
        FileStatus result;
        std::optional<ModelDownloadError> failure;
    };

    static constexpr int maxConcurrentDownloads = 3;

    // Operations start on the creating thread, which must run an event loop.
    MLModelDownloader(QString decryptionKey, NetworkMonitor& networkMonitor);
    ~MLModelDownloader();
    MLModelDownloader(const MLModelDownloader&) = delete;
    MLModelDownloader& operator=(const MLModelDownloader&) = delete;

    // Any thread.
    FileStatus status(const MLModelSource& model) const;
    void download(const MLModelSource& model);
    void cancelDownloads(const MLModelSource& model);

    // Sent on the producer's thread: the network thread, a worker thread, or the caller's
    // thread for a missing network. Values sent while nobody listens are lost.
    fdn::Subject<ProgressUpdate>& progressSubject() { return m_streams->progress; }
    fdn::Subject<ResultUpdate>& resultSubject() { return m_streams->result; }

private:
    struct Queue;
    // Operations hold these weakly: once the downloader is gone they send nothing.
    struct Streams
    {
        fdn::Subject<ProgressUpdate> progress;
        fdn::Subject<ResultUpdate> result;
    };

    QString m_decryptionKey;
    NetworkMonitor& m_networkMonitor;
    std::shared_ptr<Streams> m_streams = std::make_shared<Streams>();
    std::shared_ptr<Queue> m_queue;
};

} // namespace Tessaline
