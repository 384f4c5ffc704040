#include "PhonemizerKit/language_manager.h"

#include "Foundation/thread_pool.h"
#include "PhonemizerKit/resource_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace PhonemizerKit {

namespace {

QList<LanguageManager::LanguageData> manifest()
{
    const auto row =
        [](const char* code, const char* name, std::int64_t dictionary, std::int64_t rules, bool downloaded) {
        return LanguageManager::LanguageData{
            QString::fromLatin1(code), QString::fromLatin1(name), dictionary, rules, downloaded,
            QString::fromLatin1(code)};
    };
    return {
        row("en", "English", 164000, 5000, true),      row("en-us", "English (US)", 180000, 6000, true),
        row("es", "Spanish", 2500000, 8000, false),    row("fr", "French", 3200000, 12000, false),
        row("de", "German", 4100000, 15000, false),    row("it", "Italian", 2800000, 10000, false),
        row("pt", "Portuguese", 2300000, 9000, false), row("ru", "Russian", 5000000, 20000, false),
        row("uk", "Ukrainian", 1200000, 7000, true),
    };
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

void postToMainThread(std::function<void()> call)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

} // namespace

LanguageManager::LanguageManager(const QString& baseURL, const QString& documentsDirectory)
    : m_baseURL(baseURL)
    , m_documentsDirectory(documentsDirectory)
    , m_manifest(manifest())
{
    if (m_documentsDirectory.isEmpty())
        m_documentsDirectory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (m_documentsDirectory.isEmpty())
        m_documentsDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    m_cacheDirectory = QDir(m_documentsDirectory).filePath(QStringLiteral("PhonemizerKit/espeak-data"));
    QDir().mkpath(m_cacheDirectory);
}

QString LanguageManager::rulesFile(const QString& code) const
{
    return QDir(m_cacheDirectory).filePath(QStringLiteral("lang/") + code);
}

QString LanguageManager::dictionaryFile(const QString& code) const
{
    return QDir(m_cacheDirectory).filePath(code + QStringLiteral("_dict"));
}

std::optional<LanguageManager::LanguageData> LanguageManager::languageData(const QString& code) const
{
    for (const LanguageData& data : m_manifest) {
        if (data.code == code)
            return data;
    }
    return std::nullopt;
}

QList<LanguageManager::LanguageData> LanguageManager::availableLanguages() const
{
    QList<LanguageData> out = m_manifest;
    std::sort(out.begin(), out.end(), [](const LanguageData& a, const LanguageData& b) { return a.name < b.name; });
    return out;
}

bool LanguageManager::isLanguageAvailable(const QString& code) const
{
    const std::optional<LanguageData> data = languageData(code);
    if (!data)
        return false;
    return data->isDownloaded || QFileInfo::exists(rulesFile(code)) || QFileInfo::exists(dictionaryFile(code));
}

void LanguageManager::downloadLanguage(const QString& code, std::function<void(double)> progress, Completion completion)
{
    if (!languageData(code)) {
        completion(PhonemizerError::invalidLanguage(code));
        return;
    }
    if (isLanguageAvailable(code)) {
        completion(std::nullopt);
        return;
    }
    const QString lang = QDir(m_cacheDirectory).filePath(QStringLiteral("lang"));
    const QString rules = rulesFile(code);
    const std::chrono::milliseconds delay = m_stepDelay;
    fdn::startInThreadPool([=] {
        for (int i = 0; i <= 10; ++i) {
            const double fraction = double(i) / 10.0;
            postToMainThread([progress, fraction] {
                if (progress)
                    progress(fraction);
            });
            std::this_thread::sleep_for(delay);
        }
        QDir().mkpath(lang);
        QSaveFile file(rules);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray("# Language rules for ") + code.toUtf8());
            file.commit();
        }
        postToMainThread([completion] {
            if (completion)
                completion(std::nullopt);
        });
    });
}

QString LanguageManager::getEspeakDataPath() const
{
    const QString bundle = resourceBundlePath();
    if (!bundle.isEmpty()) {
        const QDir dir(bundle);
        const QString data = dir.filePath(QStringLiteral("espeak-ng-data"));
        if (QFileInfo::exists(data))
            return data;
        // Data files straight in the bundle: the bundle is the data folder.
        if (QFileInfo::exists(dir.filePath(QStringLiteral("phondata"))))
            return bundle;
    }
    return m_cacheDirectory;
}

void LanguageManager::deleteLanguage(const QString& code)
{
    for (const QString& file : {rulesFile(code), dictionaryFile(code)}) {
        const std::filesystem::path path = fsPath(file);
        if (!std::filesystem::exists(std::filesystem::symlink_status(path)))
            continue;
        std::filesystem::remove(path); // throws the file system's error
    }
}

std::int64_t LanguageManager::getCacheSize() const
{
    std::int64_t total = 0;
    QDirIterator it(m_cacheDirectory, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (info.isFile())
            total += info.size();
    }
    return total;
}

void LanguageManager::clearCache()
{
    const std::filesystem::path cache = fsPath(m_cacheDirectory);
    if (std::filesystem::exists(cache))
        std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
}

} // namespace PhonemizerKit
