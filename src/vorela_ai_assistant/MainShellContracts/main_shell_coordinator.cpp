#include "MainShellContracts/main_shell_coordinator.h"

#include <array>
#include <utility>

namespace vorela {

namespace {

using DictationFlow::DictationSubRoute;

const std::array<std::pair<const char*, AppRoute>, 8>& itemRoutes()
{
    static const std::array<std::pair<const char*, AppRoute>, 8> routes = {{
        {"home", AppRoute::home},
        {"dictation", AppRoute::dictation()},
        {"textToSpeech", AppRoute::textToSpeech},
        {"grammarPolish", AppRoute::grammarPolish},
        {"shortcuts", AppRoute::shortcuts},
        {"dictionary", AppRoute::dictation(DictationSubRoute::dictionary)},
        {"settings", AppRoute::settings},
        {"account", AppRoute::account},
    }};
    return routes;
}

} // namespace

QString AppRoute::itemName() const
{
    for (const auto& [name, route] : itemRoutes()) {
        if (route == *this)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("home");
}

std::optional<AppRoute> AppRoute::fromItemName(const QString& name)
{
    for (const auto& [itemName, route] : itemRoutes()) {
        if (name == QLatin1String(itemName))
            return route;
    }
    return std::nullopt;
}

AppNavigationModel::AppNavigationModel(QObject* parent) : QObject(parent) {}

AppRoute AppNavigationModel::currentRoute() const
{
    if (m_historyIndex >= 0 && static_cast<std::size_t>(m_historyIndex) < m_history.size())
        return m_history[static_cast<std::size_t>(m_historyIndex)];
    return AppRoute::home;
}

void AppNavigationModel::navigate(const AppRoute& route, std::optional<AppRoute> trailParent)
{
    setTrailParent(trailParent == route ? std::nullopt : trailParent);
    if (route == currentRoute())
        return;
    const AppRoute before = currentRoute();
    std::vector<AppRoute> history = m_history;
    if (m_historyIndex >= 0 && static_cast<std::size_t>(m_historyIndex) + 1 < history.size())
        history.erase(history.begin() + m_historyIndex + 1, history.end());
    history.push_back(route);
    if (history.size() > maxHistory)
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(maxHistory));
    if (history != m_history) {
        m_history = std::move(history);
        Q_EMIT historyChanged();
    }
    setHistoryIndex(static_cast<std::ptrdiff_t>(m_history.size()) - 1, false);
    if (currentRoute() != before)
        Q_EMIT currentRouteChanged();
}

void AppNavigationModel::navigateToTrailParent()
{
    if (!m_trailParent)
        return;
    const AppRoute parent = *m_trailParent;
    setTrailParent(std::nullopt);
    if (m_historyIndex < 1) {
        navigate(parent);
        return;
    }
    const auto previous = static_cast<std::size_t>(m_historyIndex - 1);
    if (previous < m_history.size() && m_history[previous] == parent) {
        setHistoryIndex(m_historyIndex - 1, true);
        Q_EMIT currentRouteChanged();
        return;
    }
    navigate(parent);
}

void AppNavigationModel::setTrailParent(std::optional<AppRoute> parent)
{
    if (parent == m_trailParent)
        return;
    m_trailParent = parent;
    Q_EMIT trailParentChanged();
}

void AppNavigationModel::setHistoryIndex(std::ptrdiff_t index, bool notifyAlways)
{
    if (index == m_historyIndex && !notifyAlways)
        return;
    m_historyIndex = index;
    Q_EMIT historyIndexChanged();
}

} // namespace vorela
