#pragma once

// The login item as an XDG autostart entry: "<application id>.desktop" in
// $XDG_CONFIG_HOME/autostart, which session managers start at login.

#include "Platform/LoginItem/login_item_service.h"

#include <QString>
#include <QStringList>

namespace Platform {

class XdgAutostartLoginItem final : public LoginItemService
{
public:
    // An empty `autostartDirectory` means $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
    XdgAutostartLoginItem(QString applicationId, QString name, QStringList command, QString autostartDirectory = {});

    QString filePath() const;
    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    // The entry's text; the command is quoted by the desktop-entry rules.
    QString desktopEntry() const;

private:
    QString m_applicationId;
    QString m_name;
    QStringList m_command;
    QString m_directory;
};

} // namespace Platform
