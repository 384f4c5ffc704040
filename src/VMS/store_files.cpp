#include "VMS/store_files.h"

#include "Foundation/json.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"
#include "VMSCore/plain_values.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vms {

namespace {

// A list file as the store reads it; nothing, with the reason in `failure`, when it does not
// decode (an invalid locale included).
std::optional<QList<VMSVoice>> decodeList(const QByteArray& data, QString* failure)
{
    try {
        return fdn::JsonDecoder().decode<QList<VMSVoice>>(data);
    } catch (const fdn::DecodingError& error) {
        *failure = error.fullDescription();
    } catch (const InvalidLocaleIdentifierError& error) {
        *failure = QStringLiteral("invalid locale identifier: ") + error.identifier();
    }
    return std::nullopt;
}

} // namespace

QString defaultBundleFolder()
{
    static const QString folder = [] {
        QStringList candidates;
        if (QCoreApplication::instance())
            candidates.append(QCoreApplication::applicationDirPath());
        for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            candidates.append(dir + QStringLiteral("/vorela"));
        for (const QString& dir : candidates) {
            const QString path = dir + QStringLiteral("/VMS_VMS.bundle");
            if (QFileInfo(path).isDir())
                return path;
        }
        qFatal("unable to find bundle named VMS_VMS");
    }();
    return folder;
}

VMSStoreFiles::VMSStoreFiles(QString bundleFolder, QString bundleFileNamePrefix, QString diskFileNamePrefix,
                             VMSStoreLogging* logger)
    : m_bundleFolder(std::move(bundleFolder))
    , m_bundleFileNamePrefix(std::move(bundleFileNamePrefix))
    , m_diskFileNamePrefix(std::move(diskFileNamePrefix))
    , m_logger(logger)
{
}

QString VMSStoreFiles::fileNameComponent(const VMSScope& scope)
{
    static const QRegularExpression punctuationOrSymbol(QStringLiteral("[\\p{P}\\p{S}]"));
    QString component = scope.rawValue();
    component.replace(punctuationOrSymbol, QStringLiteral("-"));
    return component;
}

QString VMSStoreFiles::diskFilePath(const VMSScope& scope) const
{
    return fdn::paths::applicationSupportDirectory() + QStringLiteral("/Vorela/VMSStore/") + m_diskFileNamePrefix
        + QStringLiteral("voices--") + fileNameComponent(scope);
}

void VMSStoreFiles::report(bool isError, const QString& message, const VMSScope& scope,
                           const std::optional<QString>& error) const
{
    if (!m_logger)
        return;
    QVariantMap metadata;
    metadata.insert(QStringLiteral("scopeID"), scope.rawValue());
    if (error) {
        metadata.insert(QStringLiteral("error"), *error);
        metadata.insert(QStringLiteral("errorDescription"), *error);
    }
    if (isError)
        m_logger->error(message, metadata, std::nullopt, QStringLiteral("VMS"));
    else
        m_logger->info(message, metadata, std::nullopt, QStringLiteral("VMS"));
}

std::optional<QList<VMSVoice>> VMSStoreFiles::loadFromBundle(const VMSScope& scope) const
{
    if (scope == personalScope())
        return std::nullopt;
    const QString path = m_bundleFolder + QLatin1Char('/') + m_bundleFileNamePrefix + QStringLiteral("voices--")
        + fileNameComponent(scope) + QStringLiteral(".json");
    if (!QFileInfo::exists(path)) {
        if (scope.kind() != VMSScope::Kind::custom)
            report(true, QStringLiteral("Failed to find data in bundle"), scope);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(true, QStringLiteral("Failed to read data from bundle"), scope, file.errorString());
        return std::nullopt;
    }
    QString failure;
    auto list = decodeList(file.readAll(), &failure);
    if (!list)
        report(true, QStringLiteral("Failed to decode data from bundle"), scope, failure);
    return list;
}

std::optional<QList<VMSVoice>> VMSStoreFiles::loadFromDisk(const VMSScope& scope, bool hasCurrentUser) const
{
    if (scope == personalScope() && !hasCurrentUser)
        return std::nullopt;
    QFile file(diskFilePath(scope));
    if (!file.open(QIODevice::ReadOnly)) {
        report(false, QStringLiteral("Failed to find data on disk"), scope);
        return std::nullopt;
    }
    QString failure;
    auto list = decodeList(file.readAll(), &failure);
    // A file that does not decode is left in place: the default list stands in until the next
    // changed remote list replaces it.
    if (!list)
        report(true, QStringLiteral("Failed to decode data from disk"), scope, failure);
    return list;
}

void VMSStoreFiles::saveToDisk(const QList<VMSVoice>& voices, const VMSScope& scope) const
{
    const QString path = diskFilePath(scope);
    if (!fdn::files::makePrivateFolder(QFileInfo(path).absolutePath())) {
        report(true, QStringLiteral("Failed to save data to disk"), scope,
               QStringLiteral("cannot create the cache folder"));
        return;
    }
    QByteArray data;
    try {
        data = fdn::JsonEncoder().encode(voices);
    } catch (const fdn::EncodingError& error) {
        report(true, QStringLiteral("Failed to encode data to disk"), scope, QString::fromUtf8(error.what()));
        return;
    }
    QString error;
    if (!fdn::files::writePrivateFile(path, data, &error))
        report(true, QStringLiteral("Failed to save data to disk"), scope, error);
}

} // namespace vms
