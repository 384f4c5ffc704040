// Fetches one model file: download to a hidden staging entry inside the models folder, open the
// sealed payload, unpack a compiled model folder when the payload is an archive, and install
// the result under the source's content-hash name in one rename, so the entry is always either
// the old one or the whole new one.
#pragma once

#include "Tessaline/async_operation.h"
#include "Tessaline/model_source.h"
#include "Tessaline/phonemizer_output.h"
#include "Tessaline/speech_types.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace Tessaline {

class MLModelDownloadOperation : public AsyncOperation, public std::enable_shared_from_this<MLModelDownloadOperation>
{
public:
    using ProgressHandler = std::function<void(double)>;
    using ResultHandler = std::function<void(FileStatus, std::optional<ModelDownloadError>)>;

    MLModelDownloadOperation(MLModelSource model, QString decryptionKey);
    ~MLModelDownloadOperation() override;

    // Set before the operation is queued. Called on the network thread (progress) and on a
    // worker thread (result), never under a lock of the operation.
    ProgressHandler progressHandler;
    ResultHandler resultHandler;

    const MLModelSource& model() const { return m_model; }
    double progress() const { return m_progress.value(); }

    void cancel() override;

    // A transfer that receives no bytes for this long ends as a transport failure.
    static void setTransferIdleTimeoutForTesting(std::chrono::milliseconds timeout);
    // Removes staging entries that an interrupted run left in the models folder.
    static void removeStaleStaging();

protected:
    // Runs on a thread with an event loop: the transfer is driven by it.
    void main() override;

private:
    void handleProgress(qint64 received, qint64 total);
    void handleFinished();
    void report(FileStatus status, std::optional<ModelDownloadError> error);
    std::pair<FileStatus, std::optional<ModelDownloadError>> process(const QString& payloadPath);
    std::pair<FileStatus, std::optional<ModelDownloadError>> extract(const QString& archivePath);
    void discardStaging();

    MLModelSource m_model;
    QString m_decryptionKey;
    ThreadSafeProperty<double> m_progress{0.01};
    QString m_stagingBase;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QNetworkReply* m_reply = nullptr;
    std::unique_ptr<QFile> m_payload;
    bool m_writeFailed = false;
    std::atomic<bool> m_reported{false};
};

} // namespace Tessaline
