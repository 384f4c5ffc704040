#pragma once
// A dictation row's downloads: its recording and log saved where the user chooses, and its report
// folder. Only files inside the storage folder are read; a failure is logged and raises
// exportFailed until the page's alert clears it.

#include "HomeFlow/home_desktop_services.h"
#include "HomeFlow/home_report_exporter.h"
#include "HomeFlow/home_session_records.h"

#include "Foundation/log.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace HomeFlow {

class HomeRowExports final : public QObject
{
    Q_OBJECT

public:
    // Without a save panel nothing is saved.
    HomeRowExports(std::shared_ptr<HomeSavePanel> savePanel, HomeContainmentCheck isInsideStorage,
                   QObject* parent = nullptr);

    const HomeReportExporter& exporter() const { return m_exporter; }
    bool exportFailed() const { return m_exportFailed; }
    void setExportFailed(bool value);

    void saveFile(const QUrl& source, const QString& suggestedName, HomeSaveContentType contentType);
    void downloadAudio(const HomeDictationSession& session);
    void downloadLog(const HomeDictationSession& session);
    void downloadReport(const HomeDictationSession& session);
    // False when the report could not be written (logged, exportFailed set).
    bool writeReport(const HomeDictationSession& session, const QString& folder);
    static QString suggestedAudioName(const HomeDictationSession& session);
    static QString suggestedLogName(const HomeDictationSession& session);
    static QString suggestedReportName(const HomeDictationSession& session);

Q_SIGNALS:
    void exportFailedChanged();

private:
    void failExport(const QString& message);

    fdn::Logger m_logger;
    const std::shared_ptr<HomeSavePanel> m_savePanel;
    const HomeContainmentCheck m_isInsideStorage;
    HomeReportExporter m_exporter;
    bool m_exportFailed = false;
};

} // namespace HomeFlow
