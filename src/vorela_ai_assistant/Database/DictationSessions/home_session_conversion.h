#pragma once

// A stored dictation session as the Home history shows it, with only the recording and log
// files still on disk. Used by every road that hands stored sessions to Home and by the dictation
// page's count of sessions with content.

#include "DictationSession/dictation_session.h"
#include "HomeFlow/home_session_records.h"

#include <QString>

namespace vorela {

struct HomeSessionServiceAdapter
{
    // Never fails; missing files leave their URLs absent. Asks the file system only whether each
    // file exists (up to two plus one per chunk).
    static HomeFlow::HomeDictationSession makeHomeDictationSession(const DictationSession& session,
                                                                   const QString& userId);
};

} // namespace vorela
