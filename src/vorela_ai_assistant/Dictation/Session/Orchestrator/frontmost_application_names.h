#pragma once
// The application a dictation goes to, as the orchestrator records it: the window manager's
// frontmost application (the accessibility focus's when the window manager names none), named by
// its desktop entry in the user's language, else by its application id. The focus alone is often
// empty or stale (it is read after focus changes, and some applications never report one), which
// left every other application "Unknown". A desktop entry's name is looked up once per id. Main
// thread.

#include "Dictation/Session/Orchestrator/app_dictation_orchestrator.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vorela {

struct FrontmostCandidate
{
    qint32 processIdentifier = 0;
    std::optional<QString> applicationId;
};

class FrontmostApplicationNames
{
public:
    // The display name of the desktop entry of an application id; none without an entry.
    using DesktopEntryName = std::function<std::optional<QString>(const QString& applicationId)>;

    explicit FrontmostApplicationNames(DesktopEntryName desktopEntryName);

    std::optional<FrontmostApplicationInfo> info(const std::optional<FrontmostCandidate>& windowManager,
                                                 const std::optional<FrontmostCandidate>& focus);

private:
    std::optional<QString> nameOf(const QString& applicationId);

    DesktopEntryName m_desktopEntryName;
    QHash<QString, std::optional<QString>> m_names;
};

} // namespace vorela
