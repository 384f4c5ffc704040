// A default list file of the store's folder: it loads or it is nothing, never a throw. A list that
// loads is saved to the disk cache and loads from there as an equal list (strings holding an
// unpaired surrogate excepted, as the writer cannot keep them).
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"
#include "Foundation/paths.h"
#include "VMS/store_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

namespace {

using fdn::fuzz::fail;
using fdn::fuzz::wellFormed;

// Static so that the folder goes when the fuzzer exits.
std::optional<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    folder.emplace();
    if (!folder->isValid())
        fail("no temporary folder");
    fdn::paths::setRootOverride(folder->filePath(QStringLiteral("root")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vms::VMSScope scope = vms::VMSScope::custom(QStringLiteral("fuzz"));
    const vms::VMSStoreFiles files(folder->path(), QString(), QString(), nullptr);
    const QString listPath = folder->filePath(QStringLiteral("voices--fuzz.json"));
    {
        QFile file(listPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(input) != input.size())
            fail("cannot write the list file");
    }
    const std::optional<QList<vms::VMSVoice>> loaded = files.loadFromBundle(scope);
    QFile::remove(listPath);
    if (!loaded)
        return 0;
    files.saveToDisk(*loaded, scope);
    const std::optional<QList<vms::VMSVoice>> cached = files.loadFromDisk(scope, false);
    QFile::remove(files.diskFilePath(scope));
    if (!cached)
        fail("the saved list does not load", input);
    const std::optional<QJsonValue> parsed = fdn::parseJson(input);
    if (parsed && wellFormed(*parsed) && *cached != *loaded)
        fail("the saved list loads changed", input);
    return 0;
}
