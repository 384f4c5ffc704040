#pragma once

// The problem-report side of the service container: the log reader, the two support bundle
// builders (the report's, into the exports folder; the export's, into the downloads folder), the
// uploader over the build's report storage, the report-ingest client, the context resolver and
// the report service itself. One instance each for the process.

#include "ProblemReports/problem_report_service.h"
#include "ProblemReports/report_ingest_client.h"
#include "ProblemReports/report_problem_context.h"
#include "ProblemReports/support_bundle_builder.h"
#include "ProblemReports/support_bundle_uploader.h"

#include "LoggingSupport/json_log_reader.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

std::shared_ptr<LoggingSupport::JSONLogReader> makeJSONLogReader(fdn::ServiceContainer& container);
std::shared_ptr<SupportBundleBuilding> makeReportProblemBundleBuilder(fdn::ServiceContainer& container);
std::shared_ptr<SupportBundleBuilding> makeSupportBundleBuilder(fdn::ServiceContainer& container);
std::shared_ptr<SupportBundleUploading> makeSupportBundleUploader(fdn::ServiceContainer& container);
std::shared_ptr<ReportIngestRecording> makeReportIngestClient(fdn::ServiceContainer& container);
std::shared_ptr<ReportProblemContextResolving> makeReportProblemContextResolver(fdn::ServiceContainer& container);
// "reportProblemService".
std::shared_ptr<ReportProblemServicing> makeReportProblemService(fdn::ServiceContainer& container);

inline const fdn::Key<LoggingSupport::JSONLogReader> jsonLogReaderKey{
    QStringLiteral("jsonLogReader"), fdn::Lifetime::shared, fdn::ThreadRule::any, makeJSONLogReader};
inline const fdn::Key<SupportBundleBuilding> reportProblemBundleBuilderKey{QStringLiteral("reportProblemBundleBuilder"),
                                                                           fdn::Lifetime::shared, fdn::ThreadRule::main,
                                                                           makeReportProblemBundleBuilder};
inline const fdn::Key<SupportBundleBuilding> supportBundleBuilderKey{
    QStringLiteral("supportBundleBuilder"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeSupportBundleBuilder};
inline const fdn::Key<SupportBundleUploading> supportBundleUploaderKey{
    QStringLiteral("supportBundleUploader"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeSupportBundleUploader};
inline const fdn::Key<ReportIngestRecording> reportIngestClientKey{
    QStringLiteral("reportIngestClient"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeReportIngestClient};
inline const fdn::Key<ReportProblemContextResolving> reportProblemContextResolverKey{
    QStringLiteral("reportProblemContextResolver"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeReportProblemContextResolver};

} // namespace vorela
