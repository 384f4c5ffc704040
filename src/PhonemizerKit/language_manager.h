#pragma once

#include "PhonemizerKit/phonemizer_kit.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace PhonemizerKit {

// A fixed manifest of languages and the per-user folder of language data. Its download writes
// a small rules file and transfers nothing.
class LanguageManager
{
public:
    struct LanguageData
    {
        QString code;
        QString name;
        std::int64_t dictionarySize = 0;
        std::int64_t rulesSize = 0;
        // Present without any file in the cache folder.
        bool isDownloaded = false;
        QString downloadURL;

        std::int64_t totalSize() const { return dictionarySize + rulesSize; }
        bool shouldDownload() const { return totalSize() > 500000; }
        friend bool operator==(const LanguageData&, const LanguageData&) = default;
    };

    // Empty: nothing went wrong.
    using Completion = std::function<void(const std::optional<PhonemizerError>& error)>;

    // `documentsDirectory` empty: the user's documents folder (their data folder when there is
    // none). Creates the cache folder "PhonemizerKit/espeak-data" under it.
    explicit LanguageManager(const QString& baseURL, const QString& documentsDirectory = {});

    QString baseURL() const { return m_baseURL; }
    QString documentsDirectory() const { return m_documentsDirectory; }
    QString cacheDirectory() const { return m_cacheDirectory; }

    std::optional<LanguageData> languageData(const QString& code) const;
    // Every manifest row, present or not, by name.
    QList<LanguageData> availableLanguages() const;
    bool isLanguageAvailable(const QString& code) const;
    // Unknown code: invalidLanguage at once; an available one: success at once. Otherwise steps
    // progress 0.0 to 1.0 on the main thread in the background, writes the rules file, then
    // completes with success on the main thread.
    void downloadLanguage(const QString& code, std::function<void(double)> progress, Completion completion);
    // The module bundle's "espeak-ng-data" folder, else the cache folder.
    QString getEspeakDataPath() const;
    // Removes the language's rules and dictionary files; throws std::filesystem::filesystem_error.
    void deleteLanguage(const QString& code);
    std::int64_t getCacheSize() const;
    // Throws std::filesystem::filesystem_error.
    void clearCache();

    // The pause between progress steps (0.1 s).
    void setDownloadStepDelay(std::chrono::milliseconds delay) { m_stepDelay = delay; }

private:
    QString rulesFile(const QString& code) const;
    QString dictionaryFile(const QString& code) const;

    QString m_baseURL;
    QString m_documentsDirectory;
    QString m_cacheDirectory;
    QList<LanguageData> m_manifest;
    std::chrono::milliseconds m_stepDelay{100};
};

} // namespace PhonemizerKit
