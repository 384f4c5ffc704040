// What the page's history rows ask for that is more than one view model call.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_view_model_p.h"

namespace HomeFlow {

void HomeViewModel::trackActivityItemClicked(HomeActivityItemType type, const QUuid& id, const QDateTime& startedAt,
                                             HomeActivityItemClickMode mode)
{
    send(HomeAnalyticEvent::activity_item_clicked,
         {
             {QStringLiteral("item_type"), HomeAnalyticsValue::string(rawValue(type))},
             {QStringLiteral("item_id"), HomeAnalyticsValue::string(uuidText(id))},
             {QStringLiteral("age_seconds"),
              HomeAnalyticsValue::string(QString::number(detail::ageSeconds(startedAt, m_clock->wallNow())))},
             {QStringLiteral("mode"), HomeAnalyticsValue::string(rawValue(mode))},
         });
}

void HomeViewModel::playOrPauseListening(const HomeTTSSession& session)
{
    // Read before the click event: the event names what the click does.
    const bool playing = ttsPlaybackState(session) == TTSSessionPlaybackState::playing;
    trackActivityItemClicked(HomeActivityItemType::listening, session.id(), session.startedAt(),
                             playing ? HomeActivityItemClickMode::pause : HomeActivityItemClickMode::play);
    if (!m_ttsSessionService)
        return;
    if (playing)
        m_ttsSessionService->pausePlayback();
    else
        m_ttsSessionService->replaySession(session);
}

void HomeViewModel::copyListeningText(const HomeTTSSession& session)
{
    trackActivityItemClicked(HomeActivityItemType::listening, session.id(), session.startedAt(),
                             HomeActivityItemClickMode::copy);
    if (m_desktop.pasteboard)
        m_desktop.pasteboard->setString(session.text());
}

void HomeViewModel::openListeningSettings()
{
    if (m_settingsNavigationService)
        m_settingsNavigationService->openListeningSettings();
}

void HomeViewModel::toggleRowSelection(const QString& itemId)
{
    if (!m_isSelectionMode)
        enterSelectionMode(HomeSelectionEntryPoint::row_checkbox);
    toggleSelection(itemId);
}

} // namespace HomeFlow
