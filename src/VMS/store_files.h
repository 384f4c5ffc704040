#pragma once

// Where a scope's list lives besides the service: the default lists shipped in the store's
// resource folder and one cache file per scope under "<application support>/Vorela/VMSStore".
// Loaders turn every failure into nothing and at most one report; no cache file is ever removed.

#include "VMS/store_logging.h"
#include "VMS/store_voice_observable.h"
#include "VMSCore/scope.h"
#include "VMSCore/voice.h"

#include <QList>
#include <QString>

#include <optional>

namespace vms {

// The folder "VMS_VMS.bundle" with the shipped default lists: beside the executable, else in
// "<data folder>/vorela"; found once. Stops the program when there is none.
QString defaultBundleFolder();

class VMSStoreFiles
{
public:
    // `bundleFolder` holds the default lists; `logger` may be null and is not owned.
    VMSStoreFiles(QString bundleFolder, QString bundleFileNamePrefix, QString diskFileNamePrefix,
                  VMSStoreLogging* logger);

    // The raw value with every punctuation or symbol character replaced by "-".
    static QString fileNameComponent(const VMSScope& scope);
    QString diskFilePath(const VMSScope& scope) const;

    std::optional<QList<VMSVoice>> loadFromBundle(const VMSScope& scope) const;
    // The personal list is read only while someone is signed in.
    std::optional<QList<VMSVoice>> loadFromDisk(const VMSScope& scope, bool hasCurrentUser) const;
    // Atomic: a reader sees the old file or the new one. Failures are only reported.
    void saveToDisk(const QList<VMSVoice>& voices, const VMSScope& scope) const;

private:
    void report(bool isError, const QString& message, const VMSScope& scope,
                const std::optional<QString>& error = std::nullopt) const;

    QString m_bundleFolder;
    QString m_bundleFileNamePrefix;
    QString m_diskFileNamePrefix;
    VMSStoreLogging* m_logger;
};

} // namespace vms
