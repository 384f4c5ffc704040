// The user's dictionary on on-device transcripts: whole words, any case, the phrase literal and
// the mapping inserted as it stands, rules in order; cloud transcripts pass untouched.
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"

#include "Dictation/Recognition/SpeechToText/testing/stt_service_doubles.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace stt_testing;
using fdn::testing::runTask;

struct PipelineCase
{
    const char* name;
    QList<DictionaryContextSnapshot::Mapping> mappings;
    QString raw;
    QString expected;
};

class DictionaryPipelineTest : public ::testing::TestWithParam<PipelineCase>
{
protected:
    std::shared_ptr<fdn::testing::CapturedLogLines> processLog = capturedProcessLog();
};

std::shared_ptr<STTSessionService> serviceWith(QList<DictionaryContextSnapshot::Mapping> mappings,
                                               std::shared_ptr<DictationSessionLogging> log = {})
{
    auto journal = std::make_shared<QStringList>();
    STTSessionServiceConfiguration configuration;
    configuration.bundle = {std::make_shared<ScriptedSTTSession>(QStringLiteral("online"), journal),
                            std::make_shared<ScriptedSTTSession>(QStringLiteral("offline"), journal)};
    configuration.networkMonitor = std::make_shared<ScriptedNetworkMonitor>();
    configuration.userDictionaryContext.mappings = std::move(mappings);
    configuration.userDictionaryContext.dictionary = {QStringLiteral("Vorela"), QStringLiteral("Qt")};
    auto service = STTSessionService::make(configuration);
    if (log)
        runTask(service->setSessionLogger(std::move(log)));
    return service;
}

DictionaryContextSnapshot::Mapping rule(const char* phrase, const char* mapping)
{
    return {QString::fromUtf8(phrase), QString::fromUtf8(mapping)};
}

TEST_P(DictionaryPipelineTest, RewritesOnDeviceTranscripts)
{
    const PipelineCase& c = GetParam();
    const auto service = serviceWith(c.mappings);
    EXPECT_EQ(service->applyPipeline(c.raw, STTSessionMode::offline).toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DictionaryPipelineTest,
    ::testing::Values(
        PipelineCase{"mappingsCaseWins",
                     {rule("teh", "the")},
                     QStringLiteral("Teh cat, TEH dog"),
                     QStringLiteral("the cat, the dog")},
        PipelineCase{
            "wholeWordsOnly", {rule("teh", "the")}, QStringLiteral("tehran teh"), QStringLiteral("tehran the")},
        PipelineCase{"phraseIsLiteral", {rule("a.b", "X")}, QStringLiteral("axb a.b"), QStringLiteral("axb X")},
        PipelineCase{"closingBoundaryAfterPunctuation",
                     {rule("hello!", "hi")},
                     QStringLiteral("hello! hello!x"),
                     QStringLiteral("hello! hix")},
        PipelineCase{"mappingIsLiteral",
                     {rule("price", "$1 \\1 \\\\")},
                     QStringLiteral("the price"),
                     QStringLiteral("the $1 \\1 \\\\")},
        PipelineCase{
            "rulesSeeEarlierResults", {rule("a", "b"), rule("b", "c")}, QStringLiteral("a"), QStringLiteral("c")},
        PipelineCase{"emptyPhraseSkippedEmptyMappingDeletes",
                     {rule("", "x"), rule("um", "")},
                     QStringLiteral("um yes um"),
                     QStringLiteral(" yes ")},
        PipelineCase{"accentAtAWordEnd",
                     {rule("café", "coffee")},
                     QString::fromUtf8("un café, CAFÉ noir"),
                     QStringLiteral("un coffee, coffee noir")},
        PipelineCase{"accentedWordIsOneWord", {rule("caf", "x")}, QString::fromUtf8("café"), QString::fromUtf8("café")},
        PipelineCase{"noRules", {}, QStringLiteral("  as said  "), QStringLiteral("  as said  ")}),
    [](const ::testing::TestParamInfo<PipelineCase>& param) { return param.param.name; });

TEST(DictionaryPipeline, CloudTranscriptsPassUntouchedAndOnDeviceOnesAreCounted)
{
    capturedProcessLog();
    auto log = std::make_shared<record_testing::KeptSessionLog>();
    const auto service = serviceWith({rule("teh", "the"), rule("", "x")}, log);
    EXPECT_EQ(service->applyPipeline(QStringLiteral("teh")), QStringLiteral("teh"));
    EXPECT_EQ(service->applyPipeline(QStringLiteral("teh"), STTSessionMode::online), QStringLiteral("teh"));
    EXPECT_TRUE(log->lines().empty());

    EXPECT_EQ(service->applyPipeline(QStringLiteral("teh"), STTSessionMode::offline), QStringLiteral("the"));
    ASSERT_EQ(log->lines().size(), 1u);
    const auto line = log->lines().front();
    EXPECT_EQ(line.message, QStringLiteral("Applied dictionary replacements"));
    EXPECT_EQ(line.metadata.value(QStringLiteral("ruleCount")), QStringLiteral("2"));
    EXPECT_EQ(line.metadata.value(QStringLiteral("vocabularyCount")), QStringLiteral("2"));
}

} // namespace
} // namespace vorela
