#include "HomeFlow/home_row_exports.h"

#include "HomeFlow/home_flow_strings.h"
#include "HomeFlow/home_view_model_p.h"

#include <QDir>
#include <QLocale>

namespace HomeFlow {

HomeRowExports::HomeRowExports(std::shared_ptr<HomeSavePanel> savePanel, HomeContainmentCheck isInsideStorage,
                               QObject* parent)
    : QObject(parent)
    , m_logger(detail::logCategory())
    , m_savePanel(std::move(savePanel))
    , m_isInsideStorage(std::move(isInsideStorage))
{
}

void HomeRowExports::setExportFailed(bool value)
{
    detail::assign(this, m_exportFailed, value, &HomeRowExports::exportFailedChanged);
}

QString HomeRowExports::suggestedAudioName(const HomeDictationSession& session)
{
    const QString date = QLocale::c().toString(session.startedAt().toLocalTime(), QStringLiteral("yyyy-MM-dd_HHmmss"));
    return QStringLiteral("Dictation_") + date + QStringLiteral(".wav");
}

QString HomeRowExports::suggestedLogName(const HomeDictationSession& session)
{
    return QStringLiteral("session_") + session.idText().left(8) + QStringLiteral("_log.txt");
}

QString HomeRowExports::suggestedReportName(const HomeDictationSession& session)
{
    return QStringLiteral("log_") + session.idText().left(8);
}

void HomeRowExports::failExport(const QString& message)
{
    m_logger.error(message);
    setExportFailed(true);
}

void HomeRowExports::downloadAudio(const HomeDictationSession& session)
{
    if (session.audioFileURL())
        saveFile(*session.audioFileURL(), suggestedAudioName(session), HomeSaveContentType::wav);
}

void HomeRowExports::downloadLog(const HomeDictationSession& session)
{
    if (session.logFileURL())
        saveFile(*session.logFileURL(), suggestedLogName(session), HomeSaveContentType::plainText);
}

void HomeRowExports::saveFile(const QUrl& source, const QString& suggestedName, HomeSaveContentType contentType)
{
    if (!m_savePanel)
        return;
    HomeSavePanelRequest request;
    request.suggestedName = suggestedName;
    request.contentType = contentType;
    const std::optional<QString> chosen = m_savePanel->run(request);
    if (!chosen || chosen->isEmpty())
        return;
    try {
        if (!detail::mayReadFile(m_isInsideStorage, source))
            throw HomeExportError(QStringLiteral("The file is missing."));
        m_exporter.replaceItem(QUrl::fromLocalFile(*chosen), source);
    } catch (const std::exception& error) {
        failExport(QStringLiteral("Save file failed (") + suggestedName + QStringLiteral("): ")
                   + QString::fromUtf8(error.what()));
    }
}

void HomeRowExports::downloadReport(const HomeDictationSession& session)
{
    if (!m_savePanel)
        return;
    HomeSavePanelRequest request;
    request.suggestedName = suggestedReportName(session);
    request.contentType = HomeSaveContentType::folder;
    request.title = homeString(QStringLiteral("home.savePanel.report.title"));
    request.prompt = homeString(QStringLiteral("home.savePanel.report.prompt"));
    const std::optional<QString> chosen = m_savePanel->run(request);
    if (!chosen || chosen->isEmpty())
        return;
    writeReport(session, *chosen);
}

bool HomeRowExports::writeReport(const HomeDictationSession& session, const QString& folder)
{
    const HomeContainmentCheck inside = [this](const QString& path) {
        return detail::mayReadFile(m_isInsideStorage, QUrl::fromLocalFile(path));
    };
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
