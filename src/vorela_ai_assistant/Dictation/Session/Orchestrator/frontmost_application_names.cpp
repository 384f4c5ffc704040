#include "Dictation/Session/Orchestrator/frontmost_application_names.h"

namespace vorela {

FrontmostApplicationNames::FrontmostApplicationNames(DesktopEntryName desktopEntryName)
    : m_desktopEntryName(std::move(desktopEntryName))
{
}

std::optional<QString> FrontmostApplicationNames::nameOf(const QString& applicationId)
{
    if (applicationId.trimmed().isEmpty())
        return std::nullopt;
    const auto known = m_names.constFind(applicationId);
    std::optional<QString> entry;
    if (known != m_names.constEnd()) {
        entry = *known;
    } else {
        entry = m_desktopEntryName ? m_desktopEntryName(applicationId) : std::nullopt;
        if (entry && entry->trimmed().isEmpty())
            entry.reset();
        m_names.insert(applicationId, entry);
    }
    return entry ? entry : std::optional<QString>(applicationId);
}

std::optional<FrontmostApplicationInfo> FrontmostApplicationNames::info(
    const std::optional<FrontmostCandidate>& windowManager, const std::optional<FrontmostCandidate>& focus)
{
    const std::optional<FrontmostCandidate>& chosen = windowManager && windowManager->processIdentifier > 0
        ? windowManager
        : focus;
    if (!chosen || chosen->processIdentifier <= 0)
        return std::nullopt;
    FrontmostApplicationInfo info;
    info.processIdentifier = chosen->processIdentifier;
    info.bundleId = chosen->applicationId;
    if (chosen->applicationId)
        info.name = nameOf(*chosen->applicationId);
    return info;
}

} // namespace vorela
