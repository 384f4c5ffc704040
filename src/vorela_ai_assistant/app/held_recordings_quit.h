#pragma once
// A quit while a dictation's recording is held in memory only (the data folder and the runtime
// folder both full) would lose it: the quit first tries again to keep it, and a quit the user
// asked for asks them before it goes. Main thread only.

#include "Database/DictationSessions/held_history_rows.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QMessageBox;

namespace vorela {

struct HeldRecordingsQuitQuestion
{
    QString text;
    QString detail;
    QString keepOpen;
    QString quitAnyway;

    static HeldRecordingsQuitQuestion make();
};

enum class HeldRecordingsQuitChoice { keepOpen, quitAnyway };

using AskBeforeQuit = std::function<QCoro::Task<HeldRecordingsQuitChoice>(HeldRecordingsQuitQuestion)>;

// Whether the quit goes on. With no `ask` (the session's end, a signal: no one to ask) it does,
// and a warning tells how many recordings were lost.
QCoro::Task<bool> mayQuitWithHeldRecordings(HeldHistoryRows& rows, AskBeforeQuit ask);

// The question as a message box, "Keep Vorela Open" its default and Escape's button; it deletes
// itself once closed.
QMessageBox* heldRecordingsQuitBox(const HeldRecordingsQuitQuestion& question);
// Asks with that box: quitting only on its "Quit Anyway".
QCoro::Task<HeldRecordingsQuitChoice> askWithMessageBox(HeldRecordingsQuitQuestion question);

// Quit requests become `terminate` once the held recordings are dealt with. Lives as long as
// the event loop runs.
class HeldRecordingsQuitGate
{
public:
    HeldRecordingsQuitGate(HeldHistoryRows& rows, AskBeforeQuit ask, std::function<void()> terminate);

    // The user's own quit (the tray's, the application's): asked about once at a time, and not
    // once a quit no one is asked about began.
    void userQuit();
    // A quit no one can be asked about; it goes on even while the question shows.
    void unaskedQuit();

private:
    HeldHistoryRows& m_rows;
    const AskBeforeQuit m_ask;
    const std::function<void()> m_terminate;
    bool m_asking = false;
    bool m_ending = false;
};

} // namespace vorela
