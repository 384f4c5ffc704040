#include "held_recordings_quit.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vorela {

namespace {

const fdn::Logger& quitLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.Quit"));
    return logger;
}

QString lostWarning(qsizetype lost)
{
    return QStringLiteral("Quitting with %1 dictation recording(s) the full disk would not take: they are lost")
        .arg(lost);
}

} // namespace

HeldRecordingsQuitQuestion HeldRecordingsQuitQuestion::make()
{
    return {QCoreApplication::translate("Vorela", "A dictation's recording is not saved yet because the disk is full."),
            QCoreApplication::translate("Vorela", "Free some space and Vorela saves it; if you quit now, it is lost."),
            QCoreApplication::translate("Vorela", "Keep Vorela Open"),
            QCoreApplication::translate("Vorela", "Quit Anyway")};
}

QCoro::Task<bool> mayQuitWithHeldRecordings(HeldHistoryRows& rows, AskBeforeQuit ask)
{
    qsizetype lost = co_await rows.keepRecordingsForQuit();
    if (lost == 0)
        co_return true;
    if (ask) {
        if (co_await ask(HeldRecordingsQuitQuestion::make()) == HeldRecordingsQuitChoice::keepOpen)
            co_return false;
        // Room may have come while the question showed.
        lost = co_await rows.keepRecordingsForQuit();
        if (lost == 0)
            co_return true;
    }
    quitLog().warning(lostWarning(lost));
    co_return true;
}

QMessageBox* heldRecordingsQuitBox(const HeldRecordingsQuitQuestion& question)
{
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Vorela"));
    box->setText(question.text);
    box->setInformativeText(question.detail);
    box->setAccessibleName(question.text);
    box->setAccessibleDescription(question.detail);
    QPushButton* keep = box->addButton(question.keepOpen, QMessageBox::RejectRole);
    QPushButton* quit = box->addButton(question.quitAnyway, QMessageBox::DestructiveRole);
    keep->setAccessibleName(question.keepOpen);
    quit->setAccessibleName(question.quitAnyway);
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    return box;
}

QCoro::Task<HeldRecordingsQuitChoice> askWithMessageBox(HeldRecordingsQuitQuestion question)
{
    QMessageBox* box = heldRecordingsQuitBox(question);
    const fdn::OneShot<HeldRecordingsQuitChoice> chosen;
    QObject::connect(box, &QMessageBox::finished, box, [box, chosen] {
        QAbstractButton* clicked = box->clickedButton();
        chosen.resolve(clicked && box->buttonRole(clicked) == QMessageBox::DestructiveRole
                           ? HeldRecordingsQuitChoice::quitAnyway
                           : HeldRecordingsQuitChoice::keepOpen);
    });
    box->open();
    box->raise();
    box->activateWindow();
    co_return (co_await chosen.wait()).value_or(HeldRecordingsQuitChoice::keepOpen);
}

HeldRecordingsQuitGate::HeldRecordingsQuitGate(HeldHistoryRows& rows, AskBeforeQuit ask,
                                               std::function<void()> terminate)
    : m_rows(rows)
    , m_ask(std::move(ask))
    , m_terminate(std::move(terminate))
{
}

void HeldRecordingsQuitGate::userQuit()
{
    // The question shows already, or the session's end is quitting without it.
    if (m_asking || m_ending)
        return;
    m_asking = true;
    fdn::spawn(fdn::mainExecutor(), [this]() -> QCoro::Task<void> {
        const bool quit = co_await mayQuitWithHeldRecordings(m_rows, m_ask);
        m_asking = false;
        if (quit)
            m_terminate();
    });
}

void HeldRecordingsQuitGate::unaskedQuit()
{
    m_ending = true;
    fdn::spawn(fdn::mainExecutor(), [this]() -> QCoro::Task<void> {
        co_await mayQuitWithHeldRecordings(m_rows, {});
        m_terminate();
    });
}

} // namespace vorela
