#pragma once

// Links of our scheme reach the program through a desktop entry that declares it as the handler
// of "x-scheme-handler/<scheme>": "<application id>.links.desktop" in $XDG_DATA_HOME/applications,
// named the scheme's default handler in $XDG_CONFIG_HOME/mimeapps.list. The launcher passes the
// link as one argument (the %u field code); no shell ever sees it.

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace Platform {

// The scheme of the links the web sign-in page and other outside pages hand back to us.
inline const QString vorelaLinkScheme = QStringLiteral("vorela");

class UrlSchemeHandlerError : public std::runtime_error
{
public:
    explicit UrlSchemeHandlerError(const QString& description) : std::runtime_error(description.toStdString()) {}
};

struct UrlSchemeHandlerLocations
{
    // Empty: $XDG_DATA_HOME/applications.
    QString applicationsDirectory;
    // Empty: $XDG_CONFIG_HOME/mimeapps.list.
    QString mimeAppsList;
};

// Names `desktopFileId` a handler of `mimeType` in the mimeapps.list at `mimeAppsList` (its
// default unless the user chose another one), or takes it out again (`add` false); every other
// line stays. Throws UrlSchemeHandlerError when the file cannot be read or written.
void updateDefaultHandler(const QString& mimeAppsList, const QString& mimeType, const QString& desktopFileId, bool add);

class UrlSchemeHandler
{
public:
    // `command`: the program and its leading arguments; the link follows them.
    UrlSchemeHandler(QString applicationId, QString name, QString scheme, QStringList command,
                     UrlSchemeHandlerLocations locations = {});

    // Our bundle identifier, "Vorela" and our scheme, launching `executable`.
    static UrlSchemeHandler forThisApplication(const QString& executable, UrlSchemeHandlerLocations locations = {});

    QString desktopFileId() const;
    QString filePath() const;
    QString mimeAppsListPath() const;
    QString mimeType() const;
    QString desktopEntry() const;

    // Writes the entry and names it the scheme's default handler unless the user chose another
    // one. Throws UrlSchemeHandlerError when a file cannot be written.
    void install() const;
    // Removes the entry and our default; other handlers and associations stay.
    void uninstall() const;
    bool isInstalled() const;

private:
    void updateMimeAppsList(bool add) const;

    QString m_applicationId;
    QString m_name;
    QString m_scheme;
    QStringList m_command;
    UrlSchemeHandlerLocations m_locations;
};

} // namespace Platform
