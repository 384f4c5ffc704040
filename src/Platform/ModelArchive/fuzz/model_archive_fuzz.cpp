// Any bytes as a model archive unpacked into a folder two levels below a sandbox: refused with a
// ModelArchiveError or unpacked whole, and either way nothing outside the folder changes and no
// path inside it, links followed, resolves outside it.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/ModelArchive/model_archive.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Platform;
namespace fs = std::filesystem;

namespace {

QTemporaryDir* sandbox = nullptr;
fs::path root;
fs::path folder;
fs::path archivePath;
std::map<std::string, std::string> before;

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    fdn::fuzz::fail(what, detail.c_str());
}

// Every path of the sandbox but the folder and the archive, with its kind and content.
std::map<std::string, std::string> snapshot()
{
    std::map<std::string, std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (path == folder || path == archivePath) {
            it.disable_recursion_pending();
            continue;
        }
        std::string line;
        if (it->is_symlink()) {
            line = "-> " + fs::read_symlink(path).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(path, std::ios::binary);
            line = "= " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            line = "dir";
        }
        paths[path.lexically_relative(root).string()] = line;
    }
    return paths;
}

// Walks `relative` below the folder the way the kernel would, following links; false when a
// step lands above the folder or on an absolute target.
bool resolvesInside(const fs::path& relative)
{
    std::deque<std::string> pending;
    for (const auto& part : relative)
        pending.push_back(part.string());
    std::vector<std::string> resolved;
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (resolved.empty())
                return false;
            resolved.pop_back();
            continue;
        }
        resolved.push_back(part);
        fs::path current = folder;
        for (const auto& name : resolved)
            current /= name;
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error)))
            continue;
        if (++hops > 40) // the kernel gives up here too: nothing is reached
            return true;
        const fs::path target = fs::read_symlink(current, error);
        if (error || target.is_absolute())
            return false;
        resolved.pop_back();
        std::deque<std::string> expanded;
        for (const auto& name : target)
            expanded.push_back(name.string());
        pending.insert(pending.begin(), expanded.begin(), expanded.end());
    }
    return true;
}

void checkFolder()
{
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(folder);
        if (!resolvesInside(relative))
            fail("a path resolves outside the folder", relative.string());
    }
}

// After a success every entry of the archive is in the folder, of its kind.
void checkUnpacked(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        fail("accepted an archive libzip cannot open", std::to_string(bytes.size()) + " bytes");
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        struct stat info;
        if (!name || ::lstat((folder / name).c_str(), &info) != 0)
            fail("an accepted entry is missing", name ? name : "(no name)");
    }
    zip_discard(archive);
    zip_error_fini(&error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory when possible: the unpacking syncs every file, which a disk makes slow.
    sandbox = new QTemporaryDir(QStringLiteral("/dev/shm/fuzz_model_archive-XXXXXX"));
    if (!sandbox->isValid()) {
        delete sandbox;
        sandbox = new QTemporaryDir();
    }
    if (!sandbox->isValid())
        fail("no temporary folder", "");
    std::atexit([] { delete sandbox; });
    root = fs::path(QFile::encodeName(sandbox->path()).toStdString());
    // The folder sits two levels down, so climbing names and links have something to reach.
    folder = root / "a" / "b" / "out";
    archivePath = root / "model.zip";
    fs::create_directories(folder);
    fs::create_directories(root / "a" / "inner");
    std::ofstream(root / "a" / "b" / "old.onnx") << "old model";
    before = snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        std::ofstream out(archivePath, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
    }
    const auto error = extractModelArchive(QString::fromStdString(archivePath.string()),
                                           QString::fromStdString(folder.string()));
    if (error && describe(*error).isEmpty())
        fail("refused with an unknown error", std::to_string(int(*error)));
    if (snapshot() != before)
        fail("something outside the folder changed", describe(error.value_or(ModelArchiveError{})).toStdString());
    checkFolder();
    if (!error)
        checkUnpacked(bytes);
    // remove_all follows no link, so it only empties the folder.
    fs::remove_all(folder);
    fs::create_directory(folder);
    return 0;
}
