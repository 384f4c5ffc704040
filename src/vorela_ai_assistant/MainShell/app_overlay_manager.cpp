#include "MainShell/app_overlay_manager.h"

#include "AppUI/full_window_overlay.h"

#include <QQuickWindow>

namespace vorela {

AppOverlayManager::AppOverlayManager(fdn::Clock& clock) : m_clock(clock) {}

AppOverlayManager::~AppOverlayManager() = default;

void AppOverlayManager::attach(QQuickWindow* window)
{
    if (window == m_window && m_presenter)
        return;
    m_window = window;
    m_presenter = window ? std::make_unique<AppUI::WindowOverlayPresenter>(window, m_clock) : nullptr;
}

bool AppOverlayManager::present(QQmlComponent* content)
{
    if (!m_window || !m_presenter)
        return false;
    return m_presenter->present(content);
}

void AppOverlayManager::dismiss()
{
    if (m_presenter)
        m_presenter->dismiss();
}

bool AppOverlayManager::isShown() const
{
    return m_presenter && m_presenter->isShown();
}

} // namespace vorela
