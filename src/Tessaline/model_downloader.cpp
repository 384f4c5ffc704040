#include "Tessaline/model_downloader.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <vector>

namespace Tessaline {

// Operations start in the order they were added, at most `maxConcurrentDownloads` at once; a
// finished one leaves the queue and lets the next start, always on the queue's own thread.
struct MLModelDownloader::Queue : std::enable_shared_from_this<Queue>
{
    struct Entry
    {
        QString name;
        std::shared_ptr<MLModelDownloadOperation> operation;
        bool started = false;
    };

    QObject context;
    mutable std::mutex lock;
    std::vector<Entry> entries;

    void add(QString name, std::shared_ptr<MLModelDownloadOperation> operation)
    {
        std::weak_ptr<Queue> weak = weak_from_this();
        operation->addObserver([weak](const QString& key, AsyncOperation::Change change) {
            if (key != AsyncOperation::observationKey(AsyncOperation::State::finished)
                || change != AsyncOperation::Change::didChange)
                return;
            if (auto queue = weak.lock())
                queue->schedulePump();
        });
        {
            std::lock_guard guard(lock);
            entries.push_back({std::move(name), std::move(operation)});
        }
        schedulePump();
    }

    void schedulePump()
    {
        std::weak_ptr<Queue> weak = weak_from_this();
        QMetaObject::invokeMethod(
            &context,
            [weak] {
            if (auto queue = weak.lock())
                queue->pump();
            },
            Qt::QueuedConnection);
    }

    void pump()
    {
        std::vector<std::shared_ptr<MLModelDownloadOperation>> toStart;
        {
            std::lock_guard guard(lock);
            std::erase_if(entries, [](const Entry& entry) { return entry.started && entry.operation->isFinished(); });
            int running = 0;
            for (const auto& entry : entries)
                running += entry.started ? 1 : 0;
            for (auto& entry : entries) {
                if (entry.started)
                    continue;
                // A cancelled operation only finishes when started: it takes no place of a download.
                if (entry.operation->isCancelled()) {
                    entry.started = true;
                    toStart.push_back(entry.operation);
                    continue;
                }
                if (running >= maxConcurrentDownloads)
                    continue;
                entry.started = true;
                ++running;
                toStart.push_back(entry.operation);
            }
        }
        // Outside the lock: a cancelled operation finishes inside start() and calls back.
        for (const auto& operation : toStart)
            operation->start();
    }

    std::vector<std::shared_ptr<MLModelDownloadOperation>> named(const QString& name) const
    {
        std::lock_guard guard(lock);
        std::vector<std::shared_ptr<MLModelDownloadOperation>> found;
        for (const auto& entry : entries) {
            if (entry.name == name && !entry.operation->isFinished() && !entry.operation->isCancelled())
                found.push_back(entry.operation);
        }
        return found;
    }
};

MLModelDownloader::MLModelDownloader(QString decryptionKey, NetworkMonitor& networkMonitor)
    : m_decryptionKey(std::move(decryptionKey))
    , m_networkMonitor(networkMonitor)
    , m_queue(std::make_shared<Queue>())
{
}

MLModelDownloader::~MLModelDownloader() = default;

FileStatus MLModelDownloader::status(const MLModelSource& model) const
{
    if (QFileInfo::exists(model.localFilePath()))
        return FileStatus::readyToPlay();
    const auto running = m_queue->named(model.contentHash());
    if (!running.empty())
        return FileStatus::downloading(running.front()->progress());
    return FileStatus::toBeDownloaded();
}

void MLModelDownloader::download(const MLModelSource& model)
{
    if (!m_networkMonitor.isNetworkAvailable()) {
        m_streams->result.send(
            {model, FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::noNetwork)});
        return;
    }
    auto operation = std::make_shared<MLModelDownloadOperation>(model, m_decryptionKey);
    std::weak_ptr<Streams> weak = m_streams;
    operation->progressHandler = [weak, model](double progress) {
        if (auto streams = weak.lock())
            streams->progress.send({model, progress});
    };
    operation->resultHandler = [weak, model](FileStatus status, std::optional<ModelDownloadError> error) {
        if (auto streams = weak.lock())
            streams->result.send({model, status, std::move(error)});
    };
    m_queue->add(model.contentHash(), std::move(operation));
}

void MLModelDownloader::cancelDownloads(const MLModelSource& model)
{
    for (const auto& operation : m_queue->named(model.contentHash()))
        operation->cancel();
}

} // namespace Tessaline
