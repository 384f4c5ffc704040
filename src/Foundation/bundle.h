// The program's identity and its build-configuration keys (generated at build time from a JSON
// file; see config/build-config.json).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace fdn {

class Bundle
{
public:
    // "com.vorela.ai-assistant".
    static QString identifier();
    static QString version();
    static QString buildNumber();

    // The value of a build-configuration key. A key the build did not define stops the program
    // with "NO VALUE KEY " followed by the key.
    static QString configValue(const QString& key);
    static std::optional<QString> optionalConfigValue(const QString& key);
    static QStringList configKeys();

    // The path of the resource folder named folderName: beside the executable first, then under
    // "../share/vorela" from it (an installed program), then under "vorela" in each XDG data
    // folder. nullopt when none of them holds it.
    static std::optional<QString> findResourceFolder(const QString& folderName);

    // Tests: replace a key's value (nullopt removes the key) until resetConfigForTesting().
    static void setConfigValueForTesting(const QString& key, std::optional<QString> value);
    static void resetConfigForTesting();
};

} // namespace fdn
