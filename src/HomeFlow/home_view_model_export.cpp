// Row actions of a dictation session: copying, downloads and the report folder.

#include "HomeFlow/home_view_model.h"

#include "HomeFlow/home_flow_strings.h"
#include "HomeFlow/home_view_model_p.h"

#include "Foundation/executor.h"

#include <QDir>
#include <QLocale>
#include <QPointer>

namespace HomeFlow {

QString HomeViewModel::suggestedAudioName(const HomeDictationSession& session)
{
    const QString date = QLocale::c().toString(session.startedAt().toLocalTime(), QStringLiteral("yyyy-MM-dd_HHmmss"));
    return QStringLiteral("Dictation_") + date + QStringLiteral(".wav");
}

QString HomeViewModel::suggestedLogName(const HomeDictationSession& session)
{
    return QStringLiteral("session_") + session.idText().left(8) + QStringLiteral("_log.txt");
}

QString HomeViewModel::suggestedReportName(const HomeDictationSession& session)
{
    return QStringLiteral("log_") + session.idText().left(8);
}

bool HomeViewModel::mayReadFile(const QUrl& url) const
{
    if (!url.isLocalFile() || !m_desktop.isInsideStorage)
        return false;
    return m_desktop.isInsideStorage(url.toLocalFile());
}

void HomeViewModel::failExport(const QString& message)
{
    m_logger.error(message);
    setExportFailed(true);
}

void HomeViewModel::handleSessionRowAction(SessionRowAction action, const HomeDictationSession& session)
{
    switch (action) {
    case SessionRowAction::play:
        play(session);
        break;
    case SessionRowAction::copy:
        if (session.hasTranscriptText() && m_desktop.pasteboard)
            m_desktop.pasteboard->setString(*session.transcriptionText());
        break;
    case SessionRowAction::reportIssue:
        if (m_issueReportingService)
            m_issueReportingService->reportIssue(session.id());
        break;
    case SessionRowAction::retryTranscript:
        fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), session]() -> QCoro::Task<void> {
            if (self)
                co_await self->retryTranscript(session);
        });
        break;
    case SessionRowAction::deleteTranscript:
        fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), session]() -> QCoro::Task<void> {
            if (self)
                co_await self->requestDeleteTranscript(session);
        });
        break;
    case SessionRowAction::downloadAudio:
        if (session.audioFileURL())
            saveFile(*session.audioFileURL(), suggestedAudioName(session), HomeSaveContentType::wav);
        break;
    case SessionRowAction::downloadLog:
        if (session.logFileURL())
            saveFile(*session.logFileURL(), suggestedLogName(session), HomeSaveContentType::plainText);
        break;
    case SessionRowAction::downloadReport:
        downloadReport(session);
        break;
    case SessionRowAction::openSettings:
        if (m_settingsNavigationService)
            m_settingsNavigationService->openDictationSettings();
        break;
    }
}

void HomeViewModel::saveFile(const QUrl& source, const QString& suggestedName, HomeSaveContentType contentType)
{
    if (!m_desktop.savePanel)
        return;
    HomeSavePanelRequest request;
    request.suggestedName = suggestedName;
    request.contentType = contentType;
    const std::optional<QString> chosen = m_desktop.savePanel->run(request);
    if (!chosen || chosen->isEmpty())
        return;
    try {
        if (!mayReadFile(source))
            throw HomeExportError(QStringLiteral("The file is missing."));
        m_exporter.replaceItem(QUrl::fromLocalFile(*chosen), source);
    } catch (const std::exception& error) {
        failExport(QStringLiteral("Save file failed (") + suggestedName + QStringLiteral("): ")
                   + QString::fromUtf8(error.what()));
    }
}

void HomeViewModel::downloadReport(const HomeDictationSession& session)
{
    if (!m_desktop.savePanel)
        return;
    HomeSavePanelRequest request;
    request.suggestedName = suggestedReportName(session);
    request.contentType = HomeSaveContentType::folder;
    request.title = homeString(QStringLiteral("home.savePanel.report.title"));
    request.prompt = homeString(QStringLiteral("home.savePanel.report.prompt"));
    const std::optional<QString> chosen = m_desktop.savePanel->run(request);
    if (!chosen || chosen->isEmpty())
        return;
    writeReport(session, *chosen);
}

bool HomeViewModel::writeReport(const HomeDictationSession& session, const QString& folder)
{
    const HomeContainmentCheck inside = [this](const QString& path) { return mayReadFile(QUrl::fromLocalFile(path)); };
    try {
        m_exporter.writeReport(session, QUrl::fromLocalFile(folder), inside);
    } catch (const std::exception& error) {
        failExport(QStringLiteral("downloadReport failed: ") + QString::fromUtf8(error.what()));
        return false;
    }
    m_logger.info(QStringLiteral("Session report saved to ") + QDir::toNativeSeparators(folder));
    return true;
}

} // namespace HomeFlow
