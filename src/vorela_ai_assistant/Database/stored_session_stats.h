#pragma once

#include <QString>

namespace vorela {

// Posted on the default notification center (no object, no user information) whenever stored
// session statistics change, and when the signed-in user's database starts being served.
inline QString storedSessionStatsDidChangeNotification()
{
    return QStringLiteral("com.vorela.ai-assistant.storedSessionStatsDidChange");
}

} // namespace vorela
