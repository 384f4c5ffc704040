#pragma once
// The module's resources: a compiled-in resource root holding the flow graph, the string table,
// images, scenes and animations. Tests hand other roots to the loader.

#include <QString>

#include <optional>

namespace OnboardingFlow {

// A folder of resources, found by name and extension.
class ResourceBundle
{
public:
    explicit ResourceBundle(QString rootPath) : m_rootPath(std::move(rootPath)) {}

    const QString& rootPath() const { return m_rootPath; }
    // The file's path, none when the bundle has no such file.
    std::optional<QString> pathForResource(const QString& name, const QString& extension) const;
    // "<root>/<relativePath>", found or not.
    QString filePath(const QString& relativePath) const;
    bool exists() const;

private:
    QString m_rootPath;
};

// The module's own root, looked up once; a build without it stops with
// "unable to find bundle named OnboardingFlow_OnboardingFlow".
const ResourceBundle& moduleBundle();

// The module's string table: the text under `key`, the key itself when the table has none.
QString localizedString(const QString& key);
// With its placeholders filled in order.
QString localizedFormat(const QString& key, const QStringList& args);

} // namespace OnboardingFlow
