#include "Tessaline/model_download_operation.h"

#include "Foundation/loopback_peers.h"
#include "Foundation/thread_pool.h"
#include "Platform/ModelArchive/model_archive.h"
#include "Platform/SealedBox/sealed_box.h"
#include "Tessaline/framework_log.h"
#include "Foundation/private_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Tessaline {

namespace {

std::atomic<qint64> idleTimeoutMs{60'000};

const QString stagingPrefix = QStringLiteral(".staging-");

using Outcome = std::pair<FileStatus, std::optional<ModelDownloadError>>;

Outcome failed(ModelDownloadError::Reason reason, std::optional<PlatformError> underlying = std::nullopt)
{
    return {FileStatus::failedToLoad(), ModelDownloadError(reason, std::nullopt, std::move(underlying))};
}

PlatformError posixError(int code)
{
    return PlatformError{QStringLiteral("NSPOSIXErrorDomain"), code, QString::fromLocal8Bit(strerror(code))};
}

bool fsyncPath(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Puts `staged` at `target` in one step. An existing entry of any kind is swapped out and then
// removed, so a crash leaves either the old or the new entry at `target`.
std::optional<int> install(const QString& staged, const QString& target)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno != EEXIST)
        return errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        return errno;
    // `staged` now names the old entry.
    const QFileInfo old(staged);
    if (old.isDir() && !old.isSymLink())
        QDir(staged).removeRecursively();
    else
        QFile::remove(staged);
    return std::nullopt;
}

// The first folder named "*.mlmodelc" below `root`, hidden entries skipped, in the order the
// folder walk meets them (each level sorted by name, so the choice does not depend on the disk).
std::optional<QString> findCompiledModel(const QString& root)
{
    const auto entries = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const auto& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (entry.fileName().endsWith(QStringLiteral(".mlmodelc")))
            return entry.filePath();
    }
    for (const auto& entry : entries) {
        if (entry.isSymLink() || !entry.isDir())
            continue;
        if (auto found = findCompiledModel(entry.filePath()))
            return found;
    }
    return std::nullopt;
}

} // namespace

MLModelDownloadOperation::MLModelDownloadOperation(MLModelSource model, QString decryptionKey)
    : m_model(std::move(model))
    , m_decryptionKey(std::move(decryptionKey))
{
}

MLModelDownloadOperation::~MLModelDownloadOperation()
{
    // Without its connections the aborted reply cannot call back into this half-destroyed object.
    m_context.reset();
    if (m_reply)
        m_reply->abort();
    m_payload.reset();
    discardStaging();
}

void MLModelDownloadOperation::setTransferIdleTimeoutForTesting(std::chrono::milliseconds timeout)
{
    idleTimeoutMs.store(timeout.count() > 0 ? timeout.count() : 60'000);
}

void MLModelDownloadOperation::removeStaleStaging()
{
    const QDir folder(modelsFolder());
    const auto stale = folder.entryInfoList({stagingPrefix + QLatin1Char('*')},
                                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const auto& entry : stale) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void MLModelDownloadOperation::main()
{
    m_progress.setValue(0.01);
    if (progressHandler)
        progressHandler(0.01);
    const auto url = m_model.downloadURL();
    if (!url) {
        logError(QStringLiteral("MLModelDownloadOperation: Cannot download - invalid model URL"));
        report(FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::invalidURL));
        setState(State::finished);
        return;
    }
    if (!fdn::mayReachLoopbackPeer(*url)) {
        logError(QStringLiteral(
            "MLModelDownloadOperation: No listener of this user's at the download address on this machine"));
        report(FileStatus::failedToLoad(),
               ModelDownloadError(ModelDownloadError::Reason::transport, std::nullopt,
                                  PlatformError{QStringLiteral("QNetworkReply"),
                                                qint64(QNetworkReply::ConnectionRefusedError),
                                                QStringLiteral("refused: no listener of this user's")}));
        setState(State::finished);
        return;
    }
    const QString folder = modelsFolder();
    if (!fdn::files::makePrivateFolder(folder)) {
        logError(QStringLiteral("Failed to create parent directory: ") + folder + QStringLiteral("."));
        report(FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::storageUnavailable));
        setState(State::finished);
        return;
    }
    m_stagingBase = folder + QLatin1Char('/') + stagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_payload = std::make_unique<QFile>(m_stagingBase + QStringLiteral(".download"));
    if (!m_payload->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        report(FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::storageUnavailable));
        setState(State::finished);
        return;
    }

    m_context = std::make_unique<QObject>();
    m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(*url);
    request.setTransferTimeout(int(idleTimeoutMs.load()));
    m_reply = m_network->get(request);
    // The network thread reads ahead of the file writes on this thread; unbounded, a fast
    // transfer gathers tens of megabytes in memory.
    m_reply->setReadBufferSize(1 << 20);
    QObject::connect(m_reply, &QNetworkReply::readyRead, m_context.get(), [this] {
        const QByteArray chunk = m_reply->readAll();
        if (!m_writeFailed && m_payload->write(chunk) != chunk.size())
            m_writeFailed = true;
    });
    QObject::connect(m_reply, &QNetworkReply::downloadProgress, m_context.get(),
                     [this](qint64 received, qint64 total) { handleProgress(received, total); });
    QObject::connect(m_reply, &QNetworkReply::finished, m_context.get(), [this] { handleFinished(); });
}

void MLModelDownloadOperation::cancel()
{
    AsyncOperation::cancel();
    // The transfer stops on its own thread; the finished reply then reports the cancellation.
    if (m_context) {
        QMetaObject::invokeMethod(m_context.get(), [this] {
            if (m_reply && m_reply->isRunning())
                m_reply->abort();
        });
    }
}

void MLModelDownloadOperation::handleProgress(qint64 received, qint64 total)
{
    if (isCancelled()) {
        m_reply->abort();
        return;
    }
    if (total <= 0)
        return;
    const double fraction = double(received) / double(total);
    m_progress.setValue(fraction);
    if (progressHandler)
        progressHandler(fraction);
}

void MLModelDownloadOperation::handleFinished()
{
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->deleteLater();
    if (!m_writeFailed && reply->isOpen()) {
        const QByteArray rest = reply->readAll();
        if (m_payload->write(rest) != rest.size())
            m_writeFailed = true;
    }
    const bool flushed = m_payload->flush();
    m_payload->close();
    m_payload.reset();

    if (isCancelled()) {
        discardStaging();
        report(FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::cancelled));
        AsyncOperation::cancel();
        return;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<qint64> status = statusAttribute.isValid() ? std::optional<qint64>(statusAttribute.toLongLong())
                                                                   : std::nullopt;
    if (reply->error() != QNetworkReply::NoError && !(status && (*status < 200 || *status > 299))) {
        // The reply's own text names the URL, and with it the download token: only the code is told.
        const PlatformError error{QStringLiteral("QNetworkReply"), qint64(reply->error()),
                                  QStringLiteral("network error %1").arg(int(reply->error()))};
        logError(QStringLiteral("MLModelDownloadOperation: Transport failure: ") + error.localizedDescription);
        discardStaging();
        report(FileStatus::failedToLoad(),
               ModelDownloadError(ModelDownloadError::Reason::transport, std::nullopt, error));
        setState(State::finished);
        return;
    }
    if (status && (*status < 200 || *status > 299)) {
        logError(QStringLiteral("MLModelDownloadOperation: HTTP %1 for model download").arg(*status));
        discardStaging();
        report(FileStatus::failedToLoad(), ModelDownloadError(ModelDownloadError::Reason::httpError, *status));
        setState(State::finished);
        return;
    }
    const QString payloadPath = m_stagingBase + QStringLiteral(".download");
    const bool written = flushed && !m_writeFailed;
    auto self = shared_from_this();
    auto work = [self, payloadPath, written, status] {
        auto [fileStatus, error] = written ? self->process(payloadPath)
                                           : failed(ModelDownloadError::Reason::emptyResponse);
        if (error)
            error = error->withHTTPStatusCode(status);
        self->discardStaging();
        self->report(fileStatus, error);
        self->setState(State::finished);
    };
    fdn::startInThreadPool(std::move(work));
}

Outcome MLModelDownloadOperation::process(const QString& payloadPath)
{
    QFile payload(payloadPath);
    if (!payload.open(QIODevice::ReadOnly))
        return failed(ModelDownloadError::Reason::emptyResponse);
    const auto key = Platform::sealedBoxKeyFromBase64(m_decryptionKey);
    const auto decryptionFailed = Outcome{FileStatus::failedToDecrypt(),
                                          ModelDownloadError(ModelDownloadError::Reason::decryptionFailed)};
    if (!key)
        return decryptionFailed;
    const QString plainPath = m_stagingBase + QStringLiteral(".plain");
    QFile plain(plainPath);
    if (!plain.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed(ModelDownloadError::Reason::writeFailed);
    const auto opened = Platform::openBoxStreaming(*key, payload, payload.size(), plain);
    if (opened == Platform::SealedBoxError::writeFailed)
        return failed(ModelDownloadError::Reason::writeFailed);
    if (opened == Platform::SealedBoxError::readFailed)
        return failed(ModelDownloadError::Reason::emptyResponse);
    if (opened)
        return decryptionFailed;
    if (!plain.flush() || ::fsync(plain.handle()) != 0)
        return failed(ModelDownloadError::Reason::writeFailed, posixError(errno));
    const qint64 size = plain.size();
    plain.close();
    payload.close();
    QFile::remove(payloadPath);

    QFile head(plainPath);
    if (head.open(QIODevice::ReadOnly) && head.read(2) == QByteArrayLiteral("PK")) {
        logDebug(QStringLiteral("Detected zip file, extracting .mlmodelc for VITS model"));
        return extract(plainPath);
    }
    if (size == 0) {
        logError(QStringLiteral("Decrypted payload is empty — refusing to store it as a model."));
        return failed(ModelDownloadError::Reason::emptyPayload);
    }
    if (const auto error = install(plainPath, m_model.localFilePath())) {
        logError(QStringLiteral("File saving error occurred: %1.").arg(QString::fromLocal8Bit(strerror(*error))));
        return failed(ModelDownloadError::Reason::writeFailed, posixError(*error));
    }
    fsyncPath(modelsFolder(), true);
    return {FileStatus::readyToPlay(), std::nullopt};
}

Outcome MLModelDownloadOperation::extract(const QString& archivePath)
{
    const QString unpacked = m_stagingBase + QStringLiteral(".unpacked");
    if (!fdn::files::makePrivateFolder(unpacked))
        return failed(ModelDownloadError::Reason::extractionFailed);
    if (const auto error = Platform::extractModelArchive(archivePath, unpacked)) {
        const PlatformError underlying{QStringLiteral("ModelArchive"), qint64(*error), Platform::describe(*error)};
        logError(QStringLiteral("Zip extraction failed: ") + underlying.localizedDescription);
        return failed(ModelDownloadError::Reason::extractionFailed, underlying);
    }
    const auto found = findCompiledModel(unpacked);
    if (!found) {
        logError(QStringLiteral("No .mlmodelc directory found in extracted zip"));
        return failed(ModelDownloadError::Reason::modelNotFoundInArchive);
    }
    // The compiled folder moves out of the unpack folder first, so it sits directly in the
    // models folder (same file system) when it is exchanged with the old entry.
    const QString staged = m_stagingBase + QStringLiteral(".model");
    if (::rename(QFile::encodeName(*found).constData(), QFile::encodeName(staged).constData()) != 0
        || !fsyncPath(staged, true)) {
        const PlatformError underlying = posixError(errno);
        logError(QStringLiteral("Zip extraction failed: ") + underlying.localizedDescription);
        return failed(ModelDownloadError::Reason::extractionFailed, underlying);
    }
    if (const auto error = install(staged, m_model.localFilePath())) {
        const PlatformError underlying = posixError(*error);
        logError(QStringLiteral("Zip extraction failed: ") + underlying.localizedDescription);
        return failed(ModelDownloadError::Reason::extractionFailed, underlying);
    }
    fsyncPath(modelsFolder(), true);
    logDebug(QStringLiteral("Successfully extracted and stored .mlmodelc directory"));
    return {FileStatus::readyToPlay(), std::nullopt};
}

void MLModelDownloadOperation::report(FileStatus status, std::optional<ModelDownloadError> error)
{
    if (m_reported.exchange(true))
        return;
    if (resultHandler)
        resultHandler(status, error);
}

void MLModelDownloadOperation::discardStaging()
{
    if (m_stagingBase.isEmpty())
        return;
    for (const char* suffix : {".download", ".plain", ".model"})
        QFile::remove(m_stagingBase + QLatin1String(suffix));
    QDir(m_stagingBase + QStringLiteral(".unpacked")).removeRecursively();
    QDir(m_stagingBase + QStringLiteral(".model")).removeRecursively();
}

} // namespace Tessaline
