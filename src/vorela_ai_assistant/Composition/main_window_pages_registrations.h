#pragma once

// The main window's pages and dialogs beside its shell: the report service, the grammar polish
// remote gate and analytics in the service container, the report model of a shell, and the
// makers that put the grammar polish page, the help and report dialogs and the report toast into
// the shell's content slots.

#include "MainShell/main_content_slots.h"

#include "GrammarPolishKit/grammar_polish_analytics_event.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela {

// Grammar polish events to product analytics.
inline const fdn::Key<GrammarPolishKit::GrammarPolishAnalyticsTracking> grammarPolishAnalyticsKey{
    QStringLiteral("grammarPolishAnalytics"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

// "reportProblemService" (the report service of problem_report_registrations.h),
// "grammarPolishRemoteGate" and "grammarPolishAnalytics"; fills the shell's slot makers with the
// pages below and the report model.
void registerMainWindowPagesServices(fdn::ServiceContainer& container);

// The report-a-problem model of one shell.
std::shared_ptr<ReportProblemStarting> makeReportProblem(fdn::ServiceContainer& container);

// The grammar polish page's model is made on the page's first showing and lives as long as
// `slots`; its how-it-works modal goes through the shell's overlay manager.
void addMainWindowPages(MainContentSlots& slots, fdn::ServiceContainer& container);

} // namespace vorela
