// The voice-typing messages: exact client frames, the recognition of server frames in its fixed
// order, and server faults that must end as typed errors or skipped frames.
#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"

#include "Foundation/log.h"
#include "Foundation/websocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace vorela {
namespace {

using namespace voice_typing;

struct LoggedLine
{
    fdn::LogLevel level;
    QString message;
};

class RecordingHandler final : public fdn::LogHandler
{
public:
    RecordingHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back({level, message});
    }
    std::vector<LoggedLine> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedLine> m_lines;
};

struct LogFixture
{
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.VoiceTypingWebSocketClient"), handler};
};

QJsonObject parsedObject(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.object();
}

QString loneSurrogate()
{
    return QStringLiteral("abc") + QChar(0xd800) + QStringLiteral("def");
}

// --- client messages ------------------------------------------------------------------------------

TEST(VoiceTypingClientMessages, AuthTokenCarriesTheTokenUnchanged)
{
    const QString tokens[] = {QStringLiteral("eyJhbGciOi.eyJzdWIi.c2ln"), QStringLiteral("a/b\"c\\d\n"),
                              QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\x99"), QString()};
    for (const QString& token : tokens) {
        const QByteArray frame = encodeAuthMessage(token);
        EXPECT_FALSE(frame.contains(' ') && !token.contains(QLatin1Char(' '))) << frame.toStdString();
        const QJsonObject message = parsedObject(frame);
        ASSERT_EQ(message.keys(), QStringList{QStringLiteral("AuthToken")});
        const QJsonObject body = message.value(QStringLiteral("AuthToken")).toObject();
        EXPECT_EQ(body.keys(), QStringList{QStringLiteral("token")});
        EXPECT_EQ(body.value(QStringLiteral("token")).toString().toStdString(), token.toStdString());
    }
    EXPECT_EQ(encodeAuthMessage(QStringLiteral("t.k/n")), QByteArray(R"({"AuthToken":{"token":"t.k/n"}})"));
}

TEST(VoiceTypingClientMessages, ClientInformationSendsOptionalKeysOnlyWhenSet)
{
    struct Case
    {
        VoiceTypingClientInformation information;
        QByteArray expected;
    };
    const Case cases[] = {
        {{QStringLiteral("1.4.0 (212)"), false, {}, false},
         R"j({"ClientInformation":{"client_name":"macos","client_use_case":"VoiceTyping","client_version":"1.4.0 (212)","privacy_mode":false}})j"},
        {{QStringLiteral("1.4.0"), true, {QStringLiteral("en-US"), QStringLiteral("de")}, true},
         R"j({"ClientInformation":{"client_name":"macos","client_use_case":"VoiceTyping","client_version":"1.4.0","preferred_languages":["en-US","de"],"privacy_mode":true,"use_backend_vad":true}})j"},
        {{QStringLiteral("(7)"), false, {QStringLiteral("fr")}, false},
         R"j({"ClientInformation":{"client_name":"macos","client_use_case":"VoiceTyping","client_version":"(7)","preferred_languages":["fr"],"privacy_mode":false}})j"},
    };
    for (const Case& c : cases) {
        const QByteArray frame = encodeClientInformationMessage(c.information);
        EXPECT_EQ(frame.toStdString(), c.expected.toStdString());
        EXPECT_FALSE(parsedObject(frame).isEmpty());
    }
}

TEST(VoiceTypingClientMessages, ContextWrapsThePayload)
{
    const QJsonObject payload{{QStringLiteral("screen"), QJsonObject{{QStringLiteral("app"), QStringLiteral("a/b")}}},
                              {QStringLiteral("dictionary"), QJsonArray{QStringLiteral("Vorela")}}};
    const QJsonObject message = parsedObject(encodeContextMessage(payload));
    EXPECT_EQ(message, (QJsonObject{{QStringLiteral("Context"), payload}}));

    const QJsonObject broken{{QStringLiteral("screen"), loneSurrogate()}};
    const QJsonObject sent = parsedObject(encodeContextMessage(broken)).value(QStringLiteral("Context")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("screen")).toString(), QStringLiteral("abc?def"));
}

TEST(VoiceTypingClientMessages, AudioMessageFramesItsHeaderAndAudio)
{
    struct Case
    {
        QByteArray audio;
        bool isFinal;
        VoiceTypingAudioCodec codec;
        double start;
        double end;
    };
    const Case cases[] = {
        {QByteArray(), true, VoiceTypingAudioCodec::pcm, 3.2, 3.2},
        {QByteArray("\x00\x01\xff\x7f", 4), false, VoiceTypingAudioCodec::pcm, 0, 0.1},
        {QByteArray(5000, 'O'), false, VoiceTypingAudioCodec::opus, 0.1, 1.1},
        {QByteArray("OggS"), true, VoiceTypingAudioCodec::opus, 12345.678, 1e6},
    };
    for (const Case& c : cases) {
        const QByteArray message = encodeAudioMessage(c.audio, c.isFinal, c.codec, c.start, c.end);
        ASSERT_GE(message.size(), 4);
        const quint32 headerSize = qFromLittleEndian<quint32>(message.constData());
        ASSERT_EQ(message.size(), 4 + qsizetype(headerSize) + c.audio.size());
        EXPECT_EQ(static_cast<unsigned char>(message[0]), headerSize & 0xff);
        EXPECT_EQ(message.mid(4 + headerSize), c.audio);
        const QByteArray headerText = message.mid(4, headerSize);
        EXPECT_FALSE(headerText.contains(' '));
        const QJsonObject header = parsedObject(headerText);
        EXPECT_EQ(header.size(), 5);
        EXPECT_EQ(header.value(QStringLiteral("type")).toString(), QStringLiteral("audio"));
        EXPECT_EQ(header.value(QStringLiteral("codec")).toString(), fdn::rawValue(c.codec));
        EXPECT_EQ(header.value(QStringLiteral("is_final")), QJsonValue(c.isFinal));
        // Carried at 32-bit precision: 0.1 arrives as the float nearest to it.
        EXPECT_EQ(header.value(QStringLiteral("start_time")).toDouble(), double(float(c.start)));
        EXPECT_EQ(header.value(QStringLiteral("end_time")).toDouble(), double(float(c.end)));
    }
    EXPECT_NE(double(float(0.1)), 0.1);
}

TEST(VoiceTypingClientMessages, UnwritableTextFailsAsEncodingWithoutQuotingIt)
{
    const QString token = QStringLiteral("secret-id-token-") + QChar(0xdc00) + QStringLiteral("-tail");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<void()> writes[] = {
        [&] { encodeAuthMessage(token); },
        [&] {
        encodeClientInformationMessage({loneSurrogate(), false, {}, false});
        },
        [&] {
        encodeClientInformationMessage({QStringLiteral("1.0"), false, {loneSurrogate()}, false});
    },
                                [&] { encodeAudioMessage({}, false, VoiceTypingAudioCodec::pcm, nan, 1); },
                                [&] { encodeAudioMessage({}, false, VoiceTypingAudioCodec::pcm, 0, inf); },
                                [&] { encodeAudioMessage({}, true, VoiceTypingAudioCodec::opus, 0, 1e39); },
                                [&] { encodeAudioMessage({}, true, VoiceTypingAudioCodec::opus, -1e300, 0); },
                                };
    for (const auto& write : writes) {
        try {
            write();
            ADD_FAILURE() << "wrote what JSON cannot hold";
        } catch (const STTError& error) {
            EXPECT_EQ(error.errorCase(), STTError::Case::encodingFailed);
            EXPECT_FALSE(error.underlying().text().isEmpty());
            EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("secret")));
            EXPECT_FALSE(error.textForm().contains(QStringLiteral("secret")));
        }
    }
}

// --- server messages -------------------------------------------------------------------------------

TEST(VoiceTypingServerMessages, RecognisesEachMessageInItsFixedOrder)
{
    struct Case
    {
        const char* text;
        VoiceTypingServerMessage expected;
    };
    const Case cases[] = {
        {R"({"SessionCreated":"6F1C"})", SessionCreated{QStringLiteral("6F1C")}},
        {R"({"PartialTranscription":{"chunks":[{"start_time":0,"end_time":1.5,"transcript":"hello"},)"
         R"({"start_time":1.5,"transcript":"lost"},{"start_time":2,"end_time":3,"transcript":"world"}]}})",
         PartialTranscription{{{0, 1.5, QStringLiteral("hello")}, {2, 3, QStringLiteral("world")}}}},
        {R"({"PartialTranscription":{"chunks":[]}})", PartialTranscription{}},
        {R"({"PartialTranscription":{"chunks":[{"start_time":"0","end_time":1,"transcript":"x"},)"
         R"({"start_time":0,"end_time":1,"transcript":7},{"start_time":true,"end_time":1,"transcript":"x"}]}})",
         PartialTranscription{}},
        {R"({"FinalTranscription":"a","Error":"b"})", FinalTranscription{QStringLiteral("a")}},
        {R"({"Error":"b","Close":[1000,"x"]})", Error{QStringLiteral("b")}},
        {R"({"Close":[4001,"auth",true]})", Close{4001, QStringLiteral("auth")}},
        {R"({"Close":[1000.0,"bye"]})", Close{1000, QStringLiteral("bye")}},
        {R"({"VadActivity":"SpeechStarted"})", VadActivity{VadActivityEvent::speechStarted}},
        {R"({"VadActivity":"SpeechEnded"})", VadActivity{VadActivityEvent::speechEnded}},
        {R"({"FinalTranscription":""})", FinalTranscription{}},
        // A key of the wrong shape leaves the later keys to decide.
        {R"({"SessionCreated":7,"FinalTranscription":"ok"})", FinalTranscription{QStringLiteral("ok")}},
        {R"({"PartialTranscription":{"chunks":"x"},"Error":"e"})", Error{QStringLiteral("e")}},
        {R"({"Close":[1000],"VadActivity":"SpeechEnded"})", VadActivity{VadActivityEvent::speechEnded}},
        // Wrong shapes with nothing after them: the keys in the order written.
        {R"({"PartialTranscription":{}})", UnknownMessageType{QStringLiteral("PartialTranscription")}},
        {R"({"PartialTranscription":{"chunks":"x"}})", UnknownMessageType{QStringLiteral("PartialTranscription")}},
        {R"({"PartialTranscription":{"chunks":[1,{"start_time":0,"end_time":1,"transcript":"x"}]}})",
         UnknownMessageType{QStringLiteral("PartialTranscription")}},
        {R"({"Close":[1000]})", UnknownMessageType{QStringLiteral("Close")}},
        {R"({"Close":["1000","bye"]})", UnknownMessageType{QStringLiteral("Close")}},
        {R"({"Close":[1000.5,"bye"]})", UnknownMessageType{QStringLiteral("Close")}},
        {R"({"Close":[1e30,"bye"]})", UnknownMessageType{QStringLiteral("Close")}},
        {R"({"Close":{"code":1000,"reason":"bye"}})", UnknownMessageType{QStringLiteral("Close")}},
        {R"({"VadActivity":"SpeechPaused"})", UnknownMessageType{QStringLiteral("VadActivity")}},
        {R"({"FinalTranscription":null,"Error":["x"]})",
         UnknownMessageType{QStringLiteral("FinalTranscription, Error")}},
        {R"({"zeta":{"a":1,"b":[2,{"c":3}]},"alpha":"{\"x\":1}","m\"id":0})",
         UnknownMessageType{QStringLiteral("zeta, alpha, m\"id")}},
        {R"({})", UnknownMessageType{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseServerMessage(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(VoiceTypingServerMessages, TextThatIsNoJsonObjectFailsAsServerError)
{
    struct Case
    {
        QString text;
        QString messageStart;
    };
    const QString notJson = QStringLiteral("Failed to parse JSON: ");
    const Case cases[] = {
        {QStringLiteral("[1,2]"), QStringLiteral("Server message is not a JSON object")},
        {QStringLiteral("hello"), notJson},
        {QString(), notJson},
        {QStringLiteral("\"SessionCreated\""), notJson},
        {QStringLiteral("{\"Error\":\"cut"), notJson},
        {QStringLiteral("{\"Error\":\"x\"} trailing"), notJson},
        {QString(QStringLiteral("[").repeated(100000)), notJson},
        {QStringLiteral("{\"Error\":") + QChar(0xd834) + QStringLiteral("}"),
         QStringLiteral("Invalid UTF-8 in server message")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        try {
            parseServerMessage(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const STTError& error) {
            EXPECT_EQ(error.errorCase(), STTError::Case::serverError);
            EXPECT_TRUE(error.message().startsWith(c.messageStart)) << error.message().toStdString();
            if (c.messageStart == notJson) {
                EXPECT_GT(error.message().size(), notJson.size());
            }
        }
    }
}

TEST(VoiceTypingServerMessages, LargeMessagesArriveWhole)
{
    // Ten thousand chunks, every seventh one malformed.
    QByteArray text("{\"PartialTranscription\":{\"chunks\":[");
    std::vector<TranscriptionChunk> expected;
    for (int i = 0; i < 10000; ++i) {
        if (i > 0)
            text.append(',');
        const QByteArray word = "w" + QByteArray::number(i);
        if (i % 7 == 3) {
            text.append("{\"start_time\":" + QByteArray::number(i) + ",\"transcript\":\"" + word + "\"}");
            continue;
        }
        text.append("{\"start_time\":" + QByteArray::number(i) + ",\"end_time\":" + QByteArray::number(i + 0.5)
                    + ",\"transcript\":\"" + word + "\"}");
        expected.push_back({double(i), i + 0.5, QString::fromLatin1(word)});
    }
    text.append("]}}");
    EXPECT_EQ(parseServerMessage(QString::fromUtf8(text)), VoiceTypingServerMessage(PartialTranscription{expected}));

    // A 2 MiB final text: the transport caps frames, the reader drops nothing.
    const QString longText = QString(QStringLiteral("na\u00efve ")).repeated(2 * 1024 * 1024 / 7);
    const QString frame = QStringLiteral("{\"FinalTranscription\":\"") + longText + QStringLiteral("\"}");
    EXPECT_EQ(parseServerMessage(frame), VoiceTypingServerMessage(FinalTranscription{longText}));
}

TEST(VoiceTypingFrames, EachFrameBecomesAMessageTheSessionOrASkip)
{
    struct Case
    {
        fdn::WebSocketMessage frame;
        DecodedFrame::Kind kind;
        // The warning logged, by its start; empty for none.
        QString warning;
    };
    const auto text = [](const char* t) { return fdn::WebSocketMessage{QString::fromUtf8(t)}; };
    const auto binary = [](QByteArray b) { return fdn::WebSocketMessage{std::move(b)}; };
    const Case cases[] = {
        {text(R"({"FinalTranscription":"done"})"), DecodedFrame::Kind::message, {}},
        {binary(R"({"FinalTranscription":"done"})"), DecodedFrame::Kind::message, {}},
        {binary("{\"Error\":\"caf\xc3\xa9\"}"), DecodedFrame::Kind::message, {}},
        {text(R"({"SessionCreated":"S-1"})"), DecodedFrame::Kind::sessionCreated, {}},
        {binary(R"({"SessionCreated":"S-1"})"), DecodedFrame::Kind::sessionCreated, {}},
        {binary("{\"Error\":\"\xff\"}"), DecodedFrame::Kind::skip,
         QStringLiteral("Received non-UTF8 binary frame, skipping")},
        {binary("{\"Error\":\"\xe2\x82"), DecodedFrame::Kind::skip,
         QStringLiteral("Received non-UTF8 binary frame, skipping")},
        {binary("{\"Error\":\"\xed\xa0\x80\"}"), DecodedFrame::Kind::skip,
         QStringLiteral("Received non-UTF8 binary frame, skipping")},
        {text("hello"), DecodedFrame::Kind::skip,
         QStringLiteral("Failed to parse server message: STT server error: Failed to parse JSON: ")},
        {text("[1,2]"), DecodedFrame::Kind::skip,
         QStringLiteral("Failed to parse server message: STT server error: Server message is not a JSON object")},
        {text(R"({"PartialTranscription":{}})"), DecodedFrame::Kind::skip,
         QStringLiteral("Received unknown server message type - skipping: PartialTranscription")},
        {text(R"({"VadActivity":"Loud"})"), DecodedFrame::Kind::skip,
         QStringLiteral("Received unknown server message type - skipping: VadActivity")},
        {fdn::WebSocketMessage{QStringLiteral("{\"Error\":\"") + QChar(0xdfff) + QStringLiteral("\"}")},
         DecodedFrame::Kind::skip,
         QStringLiteral("Failed to parse server message: STT server error: Invalid UTF-8 in server message")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning.toStdString());
        LogFixture log;
        const DecodedFrame decoded = decodeFrame(c.frame, log.logger);
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.message.has_value(), c.kind == DecodedFrame::Kind::message);
        const auto lines = log.handler->lines();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, fdn::LogLevel::warning);
            EXPECT_TRUE(lines[0].message.startsWith(c.warning)) << lines[0].message.toStdString();
        }
    }

    LogFixture log;
    const DecodedFrame created = decodeFrame(text(R"({"SessionCreated":"S-1"})"), log.logger);
    EXPECT_EQ(created.sessionUUID, QStringLiteral("S-1"));
    const DecodedFrame message = decodeFrame(binary(R"({"Close":[1001,"going away"]})"), log.logger);
    ASSERT_TRUE(message.message);
    EXPECT_EQ(*message.message, VoiceTypingServerMessage(Close{1001, QStringLiteral("going away")}));
}

TEST(VoiceTypingFrames, TheIdTokenTravelsOnlyInItsOwnFrame)
{
    const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1c2VyLTQyIn0.sig-Xq8");
    const QByteArray auth = encodeAuthMessage(token);
    EXPECT_TRUE(auth.contains(token.toUtf8()));

    const QByteArray others[] = {
        encodeClientInformationMessage({QStringLiteral("1.0 (1)"), true, {QStringLiteral("en")}, true}),
        encodeContextMessage(QJsonObject{{QStringLiteral("screen"), QStringLiteral("text")}}),
        encodeAudioMessage(QByteArray(640, '\0'), true, VoiceTypingAudioCodec::pcm, 0, 0.02),
    };
    for (const QByteArray& frame : others)
        EXPECT_FALSE(frame.contains(token.toUtf8()));

    // A server that echoes the frame, whole or cut, gets it skipped without the token in the log.
    LogFixture log;
    const fdn::WebSocketMessage echoes[] = {
        {QString::fromUtf8(auth)},
        {auth},
        {QString::fromUtf8(auth.left(auth.size() - 2))},
        {QByteArray(auth + "\xff")},
    };
    for (const auto& echo : echoes)
        EXPECT_EQ(decodeFrame(echo, log.logger).kind, DecodedFrame::Kind::skip);
    const auto lines = log.handler->lines();
    ASSERT_EQ(lines.size(), std::size(echoes));
    for (const LoggedLine& line : lines)
        EXPECT_FALSE(line.message.contains(QStringLiteral("eyJ"))) << line.message.toStdString();
}

} // namespace
} // namespace vorela
