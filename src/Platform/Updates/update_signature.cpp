#include "Platform/Updates/update_signature.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace Platform::Updates {

namespace {

std::optional<QString> verifyBytes(const unsigned char* data, size_t size, const QByteArray& publicKey,
                                   const QByteArray& signature)
{
    if (publicKey.size() != 32)
        return QStringLiteral("no update key in this build");
    if (signature.size() != 64)
        return QStringLiteral("signature missing or malformed");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    if (!key)
        return QStringLiteral("update key unusable");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QStringLiteral("signature check unavailable");
    const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                         64, data, size);
    if (verdict != 1)
        return QStringLiteral("signature does not match the archive");
    return std::nullopt;
}

} // namespace

std::optional<QString> verifySignature(const QByteArray& message, const QByteArray& publicKey,
                                       const QByteArray& signature)
{
    return verifyBytes(reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), publicKey,
                       signature);
}

std::optional<QString> verifyFileSignature(const QString& path, const QByteArray& publicKey,
                                           const QByteArray& signature)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QStringLiteral("archive unreadable");
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("archive unreadable");
    }
    if (info.st_size == 0) {
        ::close(fd);
        return verifyBytes(nullptr, 0, publicKey, signature);
    }
    void* mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return QStringLiteral("archive unreadable");
    ::madvise(mapped, size_t(info.st_size), MADV_SEQUENTIAL);
    auto result = verifyBytes(static_cast<const unsigned char*>(mapped), size_t(info.st_size), publicKey, signature);
    ::munmap(mapped, size_t(info.st_size));
    return result;
}

} // namespace Platform::Updates
