// Any contents of the /proc and /sys files LinuxProcessInfoSource reads: the input is split at
// zero bytes into uptime, two thread stat lines, the process's stat, the system's stat, statm,
// status, the firmware product name and cpuinfo (a missing section: no file). Every reading is
// then either absent or sane: no negative CPU use or memory size, a model without blanks around.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/ProcessInfo/linux_process_info_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using fdn::fuzz::fail;

std::unique_ptr<QTemporaryDir> root;

const char* const files[] = {
    "proc/uptime",     "proc/self/task/1/stat", "proc/self/task/2/stat",         "proc/self/stat", "proc/stat",
    "proc/self/statm", "proc/self/status",      "sys/class/dmi/id/product_name", "proc/cpuinfo",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::make_unique<QTemporaryDir>();
    if (!root->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> sections = input.split('\0');
    const QDir dir(root->path());
    for (qsizetype i = 0; i < sections.size() && i < qsizetype(std::size(files)); ++i) {
        const QString path = dir.filePath(QString::fromLatin1(files[i]));
        dir.mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(sections[i]) != sections[i].size())
            fail("cannot write a section");
    }

    Platform::LinuxProcessInfoSource source(dir.filePath(QStringLiteral("proc")), dir.filePath(QStringLiteral("sys")));
    // The second reading measures against the first.
    for (int reading = 0; reading < 2; ++reading) {
        if (const auto threads = source.taskThreads()) {
            for (const auto& thread : *threads)
                if (thread && thread->cpuUsage < 0)
                    fail("negative thread CPU use");
        }
    }
    if (const auto resident = source.residentSizeBytes(); resident && *resident < 0)
        fail("negative resident size");
    if (const auto footprint = source.physicalFootprintBytes(); footprint && *footprint < 0)
        fail("negative footprint");
    if (const auto start = source.processStartTime(); start && std::isnan(*start))
        fail("start time is not a number");
    const QByteArray model = source.hardwareModel();
    if (model != model.trimmed())
        fail("model with blanks around it");

    for (const QString& top : {QStringLiteral("proc"), QStringLiteral("sys")})
        QDir(dir.filePath(top)).removeRecursively();
    return 0;
}
