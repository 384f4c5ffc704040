#include "GrammarPolishKit/grammar_polish_transform.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace GrammarPolishKit {
namespace {

using Goal = GrammarPolishTransformGoal;
using Language = GrammarPolishTranslationLanguage;
using GrammarPolishTransformMapper::fields;
using GrammarPolishTransformMapper::kFriendlyInstruction;

TEST(GrammarPolishTransformMapper, ModesBecomeGoalsInstructionsAndLanguages)
{
    const struct
    {
        GrammarPolishMode mode;
        std::optional<QString> custom;
        std::optional<QString> current;
        GrammarPolishTransformRequestFields expected;
    } cases[] = {
        {GrammarPolishMode::improve, std::nullopt, std::nullopt, {Goal::improve, {}, {}, {}}},
        {GrammarPolishMode::rephrase, std::nullopt, std::nullopt, {Goal::rephrase, {}, {}, {}}},
        {GrammarPolishMode::shorten, std::nullopt, u"  Shorter.\n"_qs, {Goal::shorten, {}, {}, u"Shorter."_qs}},
        {GrammarPolishMode::translate, std::nullopt, std::nullopt, {Goal::translate, {}, u"pt-PT"_qs, {}}},
        {GrammarPolishMode::friendly, std::nullopt, std::nullopt, {Goal::custom, kFriendlyInstruction, {}, {}}},
        // A blank instruction or suggestion is no instruction or suggestion.
        {GrammarPolishMode::rephrase, u" \t\n"_qs, u"   "_qs, {Goal::rephrase, {}, {}, {}}},
        // A real one replaces the mode, translate and friendly included.
        {GrammarPolishMode::translate,
         u"  Make it formal. "_qs,
         std::nullopt,
         {Goal::custom, u"Make it formal."_qs, {}, {}}},
        {GrammarPolishMode::friendly, u"Shout"_qs, u"x"_qs, {Goal::custom, u"Shout"_qs, {}, u"x"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fields(c.mode, Language::portuguesePortugal, c.current, c.custom), c.expected)
            << fdn::rawValue(c.mode).toStdString();
    EXPECT_EQ(kFriendlyInstruction.size(), 471);
}

TEST(GrammarPolishTransformRequest, EncodesPresentFieldsOnlyWithTheServiceKeys)
{
    GrammarPolishTransformRequest translate;
    translate.transcript = u"  Hallo Welt \n"_qs;
    translate.goal = Goal::translate;
    translate.targetLanguage = u"en-GB"_qs;
    const QJsonObject plain = QJsonDocument::fromJson(translate.encodedJson()).object();
    EXPECT_EQ(plain.keys(), (QStringList{u"goal"_qs, u"structured"_qs, u"target_language"_qs, u"transcript"_qs}));
    EXPECT_EQ(plain.value(u"transcript"_qs).toString(), translate.transcript) << "sent untrimmed";
    EXPECT_EQ(plain.value(u"goal"_qs).toString(), u"translate"_qs);
    EXPECT_EQ(plain.value(u"structured"_qs), QJsonValue(true));
    EXPECT_FALSE(translate.encodedJson().contains("null"));

    GrammarPolishTransformRequest full;
    full.transcript = u"he said \"hi\"\u2028\U0001F600"_qs;
    full.goal = Goal::custom;
    full.instruction = u"Be brief"_qs;
    full.currentSuggestion = u"He said hi."_qs;
    full.contextBefore = u"Before "_qs;
    full.contextAfter = u" after"_qs;
    const QJsonObject object = QJsonDocument::fromJson(full.encodedJson()).object();
    EXPECT_EQ(object.keys(),
              (QStringList{u"context_after"_qs, u"context_before"_qs, u"current_suggestion"_qs, u"goal"_qs,
                           u"instruction"_qs, u"structured"_qs, u"transcript"_qs}));
    EXPECT_EQ(object.value(u"transcript"_qs).toString(), full.transcript);
    EXPECT_EQ(object.value(u"context_before"_qs).toString(), u"Before "_qs);
    EXPECT_EQ(object.value(u"goal"_qs).toString(), u"custom"_qs);
}

TEST(GrammarPolishTransformResponse, DecodesOnlyTheServiceObject)
{
    const struct
    {
        const char* body;
        std::optional<GrammarPolishTransformResponse> expected;
    } cases[] = {
        {R"({"text":" Fine. ","verdict":"changed","title":"Grammar","extra":[1]})",
         GrammarPolishTransformResponse{u" Fine. "_qs, u"changed"_qs, u"Grammar"_qs}},
        {R"({"text":"Fine.","verdict":null})", GrammarPolishTransformResponse{u"Fine."_qs, {}, {}}},
        {R"({"text":""})", GrammarPolishTransformResponse{u""_qs, {}, {}}},
        {R"({"verdict":"changed"})", std::nullopt},
        {R"({"text":42})", std::nullopt},
        {R"({"text":null})", std::nullopt},
        {R"({"text":"x","title":7})", std::nullopt},
        {R"(["text"])", std::nullopt},
        {"<html>502 Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
        {R"({"text":"cut)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrammarPolishTransformResponse::decode(QByteArray(c.body)), c.expected) << c.body;
}

TEST(GrammarPolishTransformError, CodesCategoriesAndEquality)
{
    using Kind = GrammarPolishTransformError::Kind;
    const struct
    {
        GrammarPolishTransformError error;
        const char* code;
        const char* category;
    } cases[] = {
        {GrammarPolishTransformError::invalidInput(u"empty selection"_qs), "invalid_input", "invalid_input"},
        {GrammarPolishTransformError::server(502), "server_error", "server"},
        {GrammarPolishTransformError(Kind::unauthorized), "unauthorized", "auth"},
        {GrammarPolishTransformError(Kind::couldNotRewrite), "could_not_rewrite", "content_refused"},
        {GrammarPolishTransformError(Kind::serviceUnavailable), "service_unavailable", "service_unavailable"},
        {GrammarPolishTransformError(Kind::invalidRequest), "invalid_request", "invalid_request"},
        {GrammarPolishTransformError(Kind::rateLimited), "rate_limited", "rate_limit"},
        {GrammarPolishTransformError(Kind::network), "network", "network"},
        {GrammarPolishTransformError(Kind::timeout), "timeout", "timeout"},
        {GrammarPolishTransformError(Kind::invalidResponse), "invalid_response", "invalid_response"},
        {GrammarPolishTransformError(Kind::emptyResponse), "empty_response", "empty_response"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code().toStdString(), c.code);
        EXPECT_EQ(c.error.category().toStdString(), c.category);
    }
    EXPECT_EQ(GrammarPolishTransformError::server(502), GrammarPolishTransformError::server(502));
    EXPECT_NE(GrammarPolishTransformError::server(502), GrammarPolishTransformError::server(504));
    EXPECT_NE(GrammarPolishTransformError::invalidInput(u"a"_qs), GrammarPolishTransformError::invalidInput(u"b"_qs));
    EXPECT_NE(GrammarPolishTransformError(Kind::network), GrammarPolishTransformError(Kind::timeout));
}

} // namespace
} // namespace GrammarPolishKit
