#include "Settings/launch_at_login_service.h"

#include "Platform/LoginItem/xdg_autostart_login_item.h"

#include "Foundation/bundle.h"

#include <QCoreApplication>

#include <cstdio>

namespace vorela {

LaunchAtLoginService::LaunchAtLoginService(std::shared_ptr<Platform::LoginItemService> loginItem)
    : m_loginItem(loginItem ? std::move(loginItem) : mainApplicationLoginItem())
{
}

std::shared_ptr<Platform::LoginItemService> LaunchAtLoginService::mainApplicationLoginItem()
{
    return std::make_shared<Platform::XdgAutostartLoginItem>(fdn::Bundle::identifier(), QStringLiteral("Vorela"),
                                                             QStringList{QCoreApplication::applicationFilePath()});
}

void LaunchAtLoginService::setEnabled(bool enabled)
{
    try {
        if (enabled)
            m_loginItem->registerItem();
        else
            m_loginItem->unregisterItem();
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("[LaunchAtLogin] Failed to ")
            + (enabled ? QStringLiteral("register") : QStringLiteral("unregister")) + QStringLiteral(": ")
            + QString::fromUtf8(e.what()) + QLatin1Char('\n');
        std::fputs(line.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

} // namespace vorela
