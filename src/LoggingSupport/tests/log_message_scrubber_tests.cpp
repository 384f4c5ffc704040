#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/logging_configuration.h"
#include "LoggingSupport/redacted.h"

#include <gtest/gtest.h>

using namespace LoggingSupport;
namespace Scrubber = LoggingSupport::LogMessageScrubber;

namespace {

struct ScrubCase
{
    const char* name;
    const char* input;
    const char* expected;
};

void PrintTo(const ScrubCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScrubRules : public ::testing::TestWithParam<ScrubCase>
{
};

TEST_P(ScrubRules, RewritesMessage)
{
    const ScrubCase& c = GetParam();
    EXPECT_EQ(Scrubber::scrub(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    QString inPlace = QString::fromUtf8(c.input);
    Scrubber::scrubInPlace(inPlace);
    EXPECT_EQ(inPlace, QString::fromUtf8(c.expected)) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScrubRules,
    ::testing::Values(
        ScrubCase{"authorizationHeader", "Authorization: Bearer abc.DEF-123", "authorization=<secret>"},
        ScrubCase{"authorizationAnyCase", "sent AUTHORIZATION=basic QWxhZGRpbjpvcGVu now",
                  "sent authorization=<secret> now"},
        ScrubCase{"bearer", "sent bearer abc123 to server", "sent <bearer-token> to server"},
        ScrubCase{"basic", "using Basic QWxhZGRpbjpvcGVuc2VzYW1l now", "using <basic-auth> now"},
        ScrubCase{"jwt", "jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_nature-x end", "jwt <jwt> end"},
        ScrubCase{"jwtAsCredentialValue", "idToken=eyJa.eyJb.c", "<secret>"},
        ScrubCase{"jsonMemberKeepsName", R"({"access_token" : "abc", "name":"bob"})",
                  R"({"access_token":"<secret>", "name":"bob"})"},
        ScrubCase{"escapedJsonMember", R"(body={\"refresh_token\": \"r1\", \"n\": 1})",
                  R"(body={\"refresh_token\":\"<secret>\", \"n\": 1})"},
        ScrubCase{"passwordEquals", "password=hunter2, next", "<secret>, next"},
        ScrubCase{"tokenQuoted", "token: 'abc'; rest", "<secret>; rest"},
        ScrubCase{"apiKeyDoubleQuoted", R"(api_key="k1")", "<secret>"},
        ScrubCase{"email", "mail Alice.Smith@Example.COM today", "mail <email> today"},
        ScrubCase{"url", "see https://example.com/a?b=1, then", "see <url>, then"},
        ScrubCase{"urlCapitalSchemeStays", "see HTTPS://EXAMPLE.COM/x", "see HTTPS://EXAMPLE.COM/x"},
        ScrubCase{"pathInsideUrlGoesWithIt", "get https://x.io/home/alice/f done", "get <url> done"},
        ScrubCase{"fileUrl", "open file:///home/alice/doc.txt now", "open <path> now"},
        ScrubCase{"singleQuotedPathWithSpace", "open '/Users/alice/My Docs/x.txt' ok", R"(open "<path>" ok)"},
        ScrubCase{"doubleQuotedLinuxHome", R"(open "/home/bob/a b" ok)", R"(open "<path>" ok)"},
        ScrubCase{"tmpPathBeforeComma", "wrote /tmp/x.log, done", "wrote <path>, done"},
        ScrubCase{"pathEatsRestOfLine", "at /home/alice/projects rest of line\nnext", "at <path>\nnext"},
        ScrubCase{"tildePath", "~/Library/Logs and more", "<path>"},
        ScrubCase{"runUserPath", "bus /run/user/1000/bus; ok", "bus <path>; ok"},
        ScrubCase{"rootHome", "key /root/.ssh/id_rsa", "key <path>"}, ScrubCase{"varPath", "/var/folders/x", "<path>"},
        ScrubCase{"uuidLower", "id 123e4567-e89b-12d3-a456-426614174000 x", "id <uuid> x"},
        ScrubCase{"uuidUpper", "id 123E4567-E89B-12D3-A456-426614174000", "id <uuid>"},
        ScrubCase{"uuidGluedStays", "x123e4567-e89b-12d3-a456-426614174000", "x123e4567-e89b-12d3-a456-426614174000"},
        ScrubCase{"plainTextStays", "request finished in 12 ms", "request finished in 12 ms"},
        ScrubCase{"empty", "", ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ScrubLength, CutsAt512GraphemesOnly)
{
    const QString exact(512, QLatin1Char('a'));
    EXPECT_EQ(Scrubber::scrub(exact), exact);

    const QString over(513, QLatin1Char('a'));
    const QString cut = Scrubber::scrub(over);
    EXPECT_EQ(cut, QString(512, QLatin1Char('a')) + QString(QChar(0x2026)) + QStringLiteral("[truncated]"));
    EXPECT_EQ(cut.size(), 524);
    EXPECT_EQ(Scrubber::truncationSuffix().toUtf8().size(), 14);
}

TEST(ScrubLength, CountsCombinedCharactersOnce)
{
    const QString accented = QStringLiteral("e\u0301");
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
    for (const QString& unit : {accented, thumbs}) {
        const QString exact = unit.repeated(512);
        EXPECT_EQ(Scrubber::scrub(exact), exact);
        EXPECT_EQ(Scrubber::scrub(unit.repeated(513)), exact + Scrubber::truncationSuffix());
    }
}

TEST(ScrubLength, MeasuresTheScrubbedText)
{
    const QString message = QStringLiteral("see https://example.com/") + QString(600, QLatin1Char('x'));
    EXPECT_EQ(Scrubber::scrub(message), QStringLiteral("see <url>"));
}

// Hostile inputs: each must come back promptly and without the secret.
TEST(ScrubHostile, PathologicalLinesFinish)
{
    const int n = 1 << 20;
    const QString emailLike = QString(n, QLatin1Char('a')) + QLatin1Char('@') + QString(n, QLatin1Char('a'));
    EXPECT_EQ(Scrubber::scrub(emailLike), QString(512, QLatin1Char('a')) + Scrubber::truncationSuffix());

    const QString jwtLike = QStringLiteral("eyJa-").repeated(n / 5);
    EXPECT_EQ(Scrubber::scrub(jwtLike), jwtLike.left(512) + Scrubber::truncationSuffix());

    const QString spaces = QStringLiteral("authorization:") + QString(n, QLatin1Char(' ')) + QLatin1Char(',');
    EXPECT_EQ(Scrubber::scrub(spaces), spaces.left(512) + Scrubber::truncationSuffix());

    const QString quotes = QStringLiteral("\"~/").repeated(n / 3);
    EXPECT_EQ(Scrubber::scrub(quotes).left(7), QStringLiteral("\"<path>"));
}

TEST(ScrubHostile, SecretBeforeAHugeTailIsStillRemoved)
{
    const QString message = QStringLiteral("password=hunter2 ") + QString(1 << 20, QLatin1Char('y'));
    const QString out = Scrubber::scrub(message);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<secret> yyy")));
    EXPECT_FALSE(out.contains(QStringLiteral("hunter2")));
}

TEST(ScrubHostile, InvalidUtf8StillScrubs)
{
    const QString message = QString::fromUtf8("token=\xff\xfe\xfd"
                                              "abc and alice@example.org \xc3");
    const QString out = Scrubber::scrub(message);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<secret> and <email>"))) << out.toStdString();
    EXPECT_FALSE(out.toUtf8().contains("abc"));
}

// The regular-expression engine refuses text with a lone surrogate outright, so such text must
// not skip the rules: the surrogate becomes U+FFFD and the rules run as usual.
TEST(ScrubHostile, LoneSurrogatesDoNotSkipTheRules)
{
    const QChar high(0xD800);
    const QChar low(0xDC00);
    const QChar replacement(0xFFFD);
    const QString secrets = QStringLiteral(" password=x bob@example.com Bearer abc /home/bob/notes");
    const QString scrubbed = QStringLiteral(" <secret> <email> <bearer-token> <path>");
    const QString pair = QStringLiteral("\U0001F44D");
    struct Case
    {
        QString input;
        QString expected;
    };
    for (const Case& c :
         {Case{QString(high) + secrets, QString(replacement) + scrubbed},
          Case{QString(low) + secrets, QString(replacement) + scrubbed},
          Case{QString(low) + QString(high) + secrets, QString(replacement) + QString(replacement) + scrubbed},
          Case{pair + QString(high) + pair + secrets, pair + QString(replacement) + pair + scrubbed},
          Case{QStringLiteral("token=abc ") + QString(high), QStringLiteral("<secret> ") + QString(replacement)},
          Case{QStringLiteral("mail bob@example.com") + QString(low),
               QStringLiteral("mail <email>") + QString(replacement)},
          Case{QString(high), QString(replacement)}}) {
        EXPECT_EQ(Scrubber::scrub(c.input), c.expected) << c.input.toStdString();
        QString inPlace = c.input;
        Scrubber::scrubInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expected) << c.input.toStdString();
    }
    const std::map<QString, QString> metadata{{QStringLiteral("note"), QString(high) + secrets}};
    EXPECT_EQ(Scrubber::scrubMetadata(metadata).at(QStringLiteral("note")), QString(replacement) + scrubbed);
    EXPECT_EQ(*Scrubber::scrubValue(fdn::LogMetadataValue(QString(low) + secrets)).string(),
              QString(replacement) + scrubbed);
}

// A lone surrogate far into a long line is still found, and the cut is made on the repaired text.
TEST(ScrubHostile, LoneSurrogateInALongLine)
{
    const QString message = QStringLiteral("password=x ") + QString(600, QLatin1Char('a')) + QChar(0xDBFF);
    const QString out = Scrubber::scrub(message);
    EXPECT_EQ(out, QStringLiteral("<secret> ") + QString(503, QLatin1Char('a')) + Scrubber::truncationSuffix());
}

TEST(ScrubHostile, NestedJsonMembersAllGo)
{
    const QString message = QStringLiteral(
        R"({"outer":{"password":"p@ss.word","inner":{"refresh_token":"r1","id":"x"}}})");
    EXPECT_EQ(Scrubber::scrub(message),
              QStringLiteral(R"({"outer":{"password":"<secret>","inner":{"refresh_token":"<secret>","id":"x"}}})"));
}

TEST(ScrubHostile, NonAsciiLookalikesAreStillMatched)
{
    // U+212A KELVIN SIGN folds to "k": case-insensitive rules must still see "token".
    const QString message = QStringLiteral("to\u212Aen=abc123");
    EXPECT_EQ(Scrubber::scrub(message), QStringLiteral("<secret>"));
    EXPECT_EQ(Scrubber::scrub(QStringLiteral("caf\u00e9 /home/\u00e9l\u00e8ve/notes")),
              QStringLiteral("caf\u00e9 <path>"));
}

TEST(ScrubMetadata, PreservesUserKeysOnly)
{
    const QString uuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    const std::map<QString, QString> in{{QStringLiteral("user_id"), uuid},
                                        {QStringLiteral("previous_user_id"), uuid},
                                        {QStringLiteral("current_user_id"), uuid},
                                        {QStringLiteral("session"), uuid}};
    const auto out = Scrubber::scrubMetadata(in);
    EXPECT_EQ(out.at(QStringLiteral("user_id")), uuid);
    EXPECT_EQ(out.at(QStringLiteral("previous_user_id")), uuid);
    EXPECT_EQ(out.at(QStringLiteral("current_user_id")), uuid);
    EXPECT_EQ(out.at(QStringLiteral("session")), QStringLiteral("<uuid>"));
}

TEST(ScrubMetadata, ValueFiledUnderCredentialNameIsHidden)
{
    // A secret split across metadata: nothing in the value itself looks like a credential.
    const std::map<QString, QString> in{{QStringLiteral("password"), QStringLiteral("hunter2")},
                                        {QStringLiteral("http.Authorization"), QStringLiteral("Bearer")},
                                        {QStringLiteral("auth.idToken"), QStringLiteral("abc")},
                                        {QStringLiteral("token_count"), QStringLiteral("42")}};
    const auto out = Scrubber::scrubMetadata(in);
    EXPECT_EQ(out.at(QStringLiteral("password")), QStringLiteral("<secret>"));
    EXPECT_EQ(out.at(QStringLiteral("http.Authorization")), QStringLiteral("<secret>"));
    EXPECT_EQ(out.at(QStringLiteral("auth.idToken")), QStringLiteral("<secret>"));
    EXPECT_EQ(out.at(QStringLiteral("token_count")), QStringLiteral("42"));
}

TEST(ScrubMetadata, InPlaceFormMatchesAndLeavesCleanValuesUntouched)
{
    const QString clean = QStringLiteral("chunk 12 synthesised");
    const std::map<QString, QString> in{
        {QStringLiteral("user_id"), QStringLiteral("123e4567-e89b-12d3-a456-426614174000")},
        {QStringLiteral("api_key"), QStringLiteral("k")},
        {QStringLiteral("path"), QStringLiteral("/tmp/report.zip")},
        {QStringLiteral("long"), QString(600, QLatin1Char('z'))},
        {QStringLiteral("clean"), clean}};
    std::map<QString, QString> inPlace = in;
    Scrubber::scrubMetadataInPlace(inPlace);
    EXPECT_EQ(inPlace, Scrubber::scrubMetadata(in));
    EXPECT_EQ(inPlace.at(QStringLiteral("clean")).constData(), clean.constData());
}

TEST(ScrubMetadata, FacadeFormScrubsNestedValuesWithoutPreservingKeys)
{
    const QString uuid = QStringLiteral("123e4567-e89b-12d3-a456-426614174000");
    fdn::LogMetadata in;
    in[QStringLiteral("user_id")] = uuid;
    in[QStringLiteral("nested")] = fdn::LogMetadataValue::Dictionary{{QStringLiteral("user_id"), uuid}};
    in[QStringLiteral("list")] = fdn::LogMetadataValue::List{QStringLiteral("a@b.io"), QStringLiteral("ok")};
    const auto out = Scrubber::scrubMetadata(in);
    EXPECT_EQ(*out.at(QStringLiteral("user_id")).string(), uuid);
    EXPECT_EQ(*out.at(QStringLiteral("nested")).dictionary()->at(QStringLiteral("user_id")).string(),
              QStringLiteral("<uuid>"));
    const auto& list = *out.at(QStringLiteral("list")).list();
    EXPECT_EQ(*list[0].string(), QStringLiteral("<email>"));
    EXPECT_EQ(*list[1].string(), QStringLiteral("ok"));
}

class ScrubbingSwitch : public ::testing::Test
{
protected:
    void TearDown() override { LoggingConfiguration::setScrubbingEnabled(true); }
};

TEST_F(ScrubbingSwitch, RawRedactedFollowsTheSwitchHashedDoesNot)
{
    const Redacted<QString> raw(QStringLiteral("alice"));
    const auto hashed = Redacted<QString>::hashing(QStringLiteral("abc"));
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(raw.description(), QStringLiteral("<private>"));
    EXPECT_EQ(hashed.description(), QStringLiteral("sha256:ba7816bf8f01cfea"));
    LoggingConfiguration::setScrubbingEnabled(false);
    EXPECT_EQ(raw.description(), QStringLiteral("alice"));
    EXPECT_EQ(hashed.description(), QStringLiteral("sha256:ba7816bf8f01cfea"));
    EXPECT_EQ(Redacted<int>(42).description(), QStringLiteral("42"));
    EXPECT_EQ(raw.unredacted(), QStringLiteral("alice"));
}

} // namespace
