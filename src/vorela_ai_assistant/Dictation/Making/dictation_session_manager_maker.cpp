#include "Dictation/Making/dictation_session_manager_maker.h"

#include "Database/DictationSessions/dictation_session_storage.h"

namespace vorela {

DictationSessionManagerMaker::DictationSessionManagerMaker(FinalTextInsertion insertText,
                                                           PressPlaceReading readPressPlace, PressCaretUse pressCaret)
    : m_insertText(std::move(insertText))
    , m_readPressPlace(std::move(readPressPlace))
    , m_pressCaret(pressCaret)
{
}

std::shared_ptr<DictationSessionManaging> DictationSessionManagerMaker::makeManager(
    DictationSessionManagerConfiguration configuration)
{
    ProcessedSTTSessionManager::Parts parts;
    // The factory hands over a database only for a session that is kept.
    if (configuration.database)
        parts.storage = std::make_shared<DatabaseDictationSessionStorage>(configuration.database,
                                                                          configuration.audioFileStorage);
    else if (configuration.databaseUnavailable)
        parts.storage = std::make_shared<UnavailableDictationSessionStorage>(configuration.databaseUnavailable,
                                                                             configuration.databaseOwner);
    else
        parts.storage = std::make_shared<NoOpDictationSessionStorage>();
    parts.insertText = m_insertText;
    parts.readPressPlace = m_readPressPlace;
    parts.pressCaret = m_pressCaret;
    return ProcessedSTTSessionManager::create(std::move(configuration), std::move(parts));
}

} // namespace vorela
