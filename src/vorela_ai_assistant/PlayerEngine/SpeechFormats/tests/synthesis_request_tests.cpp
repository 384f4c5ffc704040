#include "PlayerEngine/SpeechFormats/synthesis_request.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vorela::speech;

namespace {

TEST(SsmlDocument, EscapesTheFiveXmlCharactersAndWrapsTheText)
{
    const struct
    {
        QString text;
        QString ssml;
    } cases[] = {
        {QString(), QStringLiteral("<speak></speak>")},
        {QStringLiteral("<&\"'"), QStringLiteral("<speak>&lt;&amp;&quot;&apos;</speak>")},
        {QStringLiteral("a > b"), QStringLiteral("<speak>a &gt; b</speak>")},
        {QStringLiteral("Tom &amp; Jerry"), QStringLiteral("<speak>Tom &amp;amp; Jerry</speak>")},
        // White space, line breaks and non-Latin text pass unchanged.
        {QStringLiteral("  Hi,\n\tthere 👋  "), QStringLiteral("<speak>  Hi,\n\tthere 👋  </speak>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ssmlDocument(c.text), c.ssml);
    }
}

TEST(AudioFormat, OnlyTheExactLowerCaseRawValuesMakeAFormat)
{
    EXPECT_EQ(audioFormatFromRawValue(u"mp3"), AudioFormat::mp3);
    EXPECT_EQ(audioFormatFromRawValue(u"ogg"), AudioFormat::ogg);
    EXPECT_EQ(audioFormatFromRawValue(u"wav"), AudioFormat::wav);
    for (const char16_t* text : {u"MP3", u"Ogg", u"WAV", u"", u"mp3 ", u"opus"})
        EXPECT_FALSE(audioFormatFromRawValue(text).has_value()) << QString::fromUtf16(text).toStdString();
    EXPECT_EQ(qHash(AudioFormat::ogg, 3), qHash(QStringLiteral("ogg"), 3));
}

TEST(SynthesisPayload, WithoutContextsHasExactlyTheThreeMembers)
{
    const auto payload = SynthesisPayload::make(QStringLiteral("Hello"), QStringLiteral("acme-ann"), AudioFormat::ogg,
                                                {});
    const QJsonObject json = QJsonDocument::fromJson(payload.encoded()).object();
    EXPECT_EQ(json.keys(),
              (QStringList{QStringLiteral("forcedAudioFormat"), QStringLiteral("ssml"), QStringLiteral("voice")}));
    EXPECT_EQ(json.value(QLatin1String("ssml")).toString(), QStringLiteral("<speak>Hello</speak>"));
    EXPECT_EQ(json.value(QLatin1String("voice")).toString(), QStringLiteral("acme-ann"));
    EXPECT_EQ(json.value(QLatin1String("forcedAudioFormat")).toString(), QStringLiteral("ogg"));
}

TEST(SynthesisPayload, WritesEachPresentContextUnderItsOwnKey)
{
    SynthesisContext context;
    context.forward = GenerationContext::text(QStringLiteral("Next sentence."));
    const QJsonObject forwardOnly =
        QJsonDocument::fromJson(SynthesisPayload::make({}, QStringLiteral("v"), AudioFormat::mp3, context).encoded())
            .object();
    EXPECT_FALSE(forwardOnly.contains(QLatin1String("backwardContext")));
    EXPECT_EQ(forwardOnly.value(QLatin1String("forwardContext")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                           {QStringLiteral("data"), QStringLiteral("Next sentence.")}}));

    context.backward = GenerationContext::contextToken(QStringLiteral("tok-1"));
    const QJsonObject both = QJsonDocument::fromJson(
                                 SynthesisPayload::make({}, QStringLiteral("v"), AudioFormat::mp3, context).encoded())
                                 .object();
    EXPECT_EQ(both.value(QLatin1String("backwardContext")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("context_token")},
                           {QStringLiteral("data"), QStringLiteral("tok-1")}}));
    EXPECT_TRUE(both.contains(QLatin1String("forwardContext")));
}

TEST(StreamingPayload, CarriesNoContext)
{
    const auto payload = StreamingPayload::make(QStringLiteral("a<b"), QStringLiteral("acme-ann"), AudioFormat::wav);
    const QJsonObject json = QJsonDocument::fromJson(payload.encoded()).object();
    EXPECT_EQ(json,
              (QJsonObject{{QStringLiteral("ssml"), QStringLiteral("<speak>a&lt;b</speak>")},
                           {QStringLiteral("voice"), QStringLiteral("acme-ann")},
                           {QStringLiteral("forcedAudioFormat"), QStringLiteral("wav")}}));
}

TEST(SynthesisHeaders, OnlyAStreamedRequestAcceptsProtobuf)
{
    const RequestHeaders client{{"X-Vorela-Client", "macOS"}, {"X-Vorela-Client-Version", "1.0.0"}};
    EXPECT_EQ(synthesisHeaders(false), client);
    RequestHeaders streamed = client;
    streamed.append(qMakePair(QByteArray("Accept"), QByteArray("application/x-protobuf")));
    EXPECT_EQ(synthesisHeaders(true), streamed);
}

} // namespace
