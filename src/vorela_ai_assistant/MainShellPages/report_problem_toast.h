#pragma once
// The report toast's values: one job per report sent since the toast was last cleared, and the
// pure rules that turn the job list into what the toast shows.

#include "MainShellPages/main_shell_pages_strings.h"
#include "MainShellPages/report_problem_service.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace vorela {

struct ReportProblemUploading
{
    friend bool operator==(const ReportProblemUploading&, const ReportProblemUploading&) = default;
};

// success (the recorded report), failure (what the user is shown), or still uploading.
using ReportProblemToastState = std::variant<ReportProblemSubmission, ReportProblemFailure, ReportProblemUploading>;

struct ReportProblemToastJob
{
    QUuid id;
    ReportProblemToastState state;
    QDateTime createdAt;

    bool isUploading() const { return std::holds_alternative<ReportProblemUploading>(state); }
    bool isSuccess() const { return std::holds_alternative<ReportProblemSubmission>(state); }
    const ReportProblemFailure* failure() const { return std::get_if<ReportProblemFailure>(&state); }
};

enum class ReportProblemToastVisualState { uploading, success, failure };

struct ReportProblemToastPresentation
{
    ReportProblemToastVisualState visualState = ReportProblemToastVisualState::uploading;
    QString title;
    QString detail;
    QString minimizedDetail;
    std::optional<QString> metadata;
    std::optional<QString> revealActionLabel;
    std::optional<QString> emailActionLabel;

    friend bool operator==(const ReportProblemToastPresentation&, const ReportProblemToastPresentation&) = default;
};

// None for an empty list.
std::optional<ReportProblemToastPresentation> reportProblemToastPresentation(
    const std::vector<ReportProblemToastJob>& jobs);
// The saved bundles of the failed jobs, each once, in list order.
std::vector<QUrl> reportProblemRevealableBundles(const std::vector<ReportProblemToastJob>& jobs);

} // namespace vorela
