#include "Foundation/shared_library.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dlfcn.h>

#include <memory>

namespace fdn {

namespace {

// The program's search path, in the loader's order.
QList<QByteArray> programSearchPath()
{
    QList<QByteArray> folders;
    void* program = dlopen(nullptr, RTLD_LAZY);
    if (!program)
        return folders;
    Dl_serinfo size{};
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        const auto buffer = std::make_unique<char[]>(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(buffer.get());
        *info = size;
        if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                folders.append(QByteArray(info->dls_serpath[i].dls_name));
        }
    }
    dlclose(program);
    return folders;
}

} // namespace

void* openProgramLibrary(const char* fileName, QString* error)
{
    constexpr int flags = RTLD_NOW | RTLD_LOCAL;
    QString failure;
    for (const QByteArray& folder : programSearchPath()) {
        const QByteArray path = folder + '/' + fileName;
        if (!QFile::exists(QFile::decodeName(path)))
            continue;
        if (void* library = dlopen(path.constData(), flags))
            return library;
        // Found but not loadable (a dependency missing): that is the reason to give.
        if (failure.isEmpty())
            failure = QString::fromLocal8Bit(dlerror());
    }
    void* library = dlopen(fileName, flags);
    if (!library && failure.isEmpty())
        failure = QString::fromLocal8Bit(dlerror());
    if (!library && error)
        *error = failure;
    return library;
}

} // namespace fdn
