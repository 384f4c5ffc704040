#include "Analytics/growth_book_service_telemetry_reporter.h"
#include "log_capture.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Level = GrowthBookServiceTelemetryLevel;
using Record = GrowthBookServiceTelemetryRecord;
using Snapshot = GrowthBookFeatureResolutionSnapshot;
using ValueSource = Snapshot::ValueSource;

Snapshot snapshot(ValueSource source, const char* kind = "bool")
{
    return {QStringLiteral("macos_grammar_polish_enabled"), QStringLiteral("bool"), source, QString::fromUtf8(kind),
            false};
}

class ReporterTest : public ::testing::Test
{
protected:
    std::vector<Record> records;
    GrowthBookServiceTelemetryReporter reporter{[this](const Record& record) { records.push_back(record); }};
};

TEST_F(ReporterTest, ResolutionPassedOnOnlyWhenItsOutcomeChanges)
{
    reporter.reportFeatureResolution(snapshot(ValueSource::default_, "null"));
    reporter.reportFeatureResolution(snapshot(ValueSource::default_, "null"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::warning);
    EXPECT_EQ(records[0].message, QStringLiteral("GrowthBook feature fell back to default"));

    reporter.reportFeatureResolution(snapshot(ValueSource::remote));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1],
              (Record{Level::info,
                      QStringLiteral("GrowthBook feature resolved"),
                      {{"feature_key", "macos_grammar_polish_enabled"},
                       {"feature_type", "bool"},
                       {"remote_value_kind", "bool"},
                       {"sticky", "false"},
                       {"value_source", "remote"}}}));

    // The value itself is not part of the outcome: false to true, both remote, says nothing.
    reporter.reportFeatureResolution(snapshot(ValueSource::remote));
    EXPECT_EQ(records.size(), 2u);

    Snapshot other = snapshot(ValueSource::remote);
    other.featureKey = QStringLiteral("macos_grammar_polish_prefetch_enabled");
    reporter.reportFeatureResolution(other);
    EXPECT_EQ(records.size(), 3u) << "each flag key has its own last outcome";
}

TEST_F(ReporterTest, TypeMismatchIsAWarning)
{
    reporter.reportFeatureResolution(snapshot(ValueSource::defaultTypeMismatch, "string"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::warning);
    EXPECT_EQ(records[0].message, QStringLiteral("GrowthBook feature fell back to default"));
    EXPECT_EQ(records[0].attributes.at("value_source"), QStringLiteral("default_type_mismatch"));
}

TEST_F(ReporterTest, ExperimentAssignmentPassedOnWhenTheVariantChanges)
{
    reporter.reportExperimentAssignment(QStringLiteral("exp"), QStringLiteral("true"));
    reporter.reportExperimentAssignment(QStringLiteral("exp"), QStringLiteral("true"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              (Record{Level::info,
                      QStringLiteral("GrowthBook experiment assigned"),
                      {{"experiment_key", "exp"}, {"variant", "true"}}}));
    reporter.reportExperimentAssignment(QStringLiteral("exp"), QStringLiteral("false"));
    EXPECT_EQ(records.size(), 2u);

    reporter.reportExperimentAssignment(QStringLiteral("bare"), std::nullopt);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].attributes, (std::map<QString, QString>{{"experiment_key", "bare"}}));
    reporter.reportExperimentAssignment(QStringLiteral("bare"), std::nullopt);
    EXPECT_EQ(records.size(), 3u);
}

TEST(ReporterLogSinkTest, WritesSortedAttributesAtTheMappedLevel)
{
    auto capture = std::make_shared<testing::LogCapture>();
    fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.GrowthBookService"), capture);
    GrowthBookServiceTelemetryReporter reporter(GrowthBookServiceTelemetryReporter::logSink(logger));

    reporter.reportFeatureResolution(snapshot(ValueSource::defaultTypeMismatch, "string"));
    reporter.reportExperimentAssignment(QStringLiteral("exp"), QStringLiteral("b"));
    reporter.sink({Level::error, QStringLiteral("GrowthBook remote refresh failed"), {{"error_type", "E"}}});
    const auto lines = capture->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, fdn::LogLevel::notice) << "a warning is logged at notice";
    EXPECT_EQ(lines[0].second,
              QStringLiteral("GrowthBook feature fell back to default feature_key=macos_grammar_polish_enabled "
                             "feature_type=bool remote_value_kind=string sticky=false "
                             "value_source=default_type_mismatch"));
    EXPECT_EQ(lines[1],
              std::make_pair(fdn::LogLevel::info,
                             QStringLiteral("GrowthBook experiment assigned experiment_key=exp variant=b")));
    EXPECT_EQ(lines[2],
              std::make_pair(fdn::LogLevel::error, QStringLiteral("GrowthBook remote refresh failed error_type=E")));

    // Filtered levels write nothing.
    capture->setLogLevel(fdn::LogLevel::warning);
    reporter.reportExperimentAssignment(QStringLiteral("exp"), QStringLiteral("c"));
    EXPECT_EQ(capture->lines().size(), 3u);
}

} // namespace
} // namespace vorela
