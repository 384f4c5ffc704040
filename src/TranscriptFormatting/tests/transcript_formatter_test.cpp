#include "TranscriptFormatting/transcript_formatter.h"

#include <gtest/gtest.h>

#include <random>

namespace TranscriptFormatting {
namespace {

using Kind = FormattingContext::Kind;

FormattingContext email()
{
    return FormattingContext{Kind::email, std::nullopt, std::nullopt};
}

FormattingContext forApplication(const QString& id)
{
    return FormattingContext{Kind::auto_, id, std::nullopt};
}

std::string formatted(const QString& text, const FormattingContext& context)
{
    return TranscriptFormatter().format(text, context).toStdString();
}

struct LetterCase
{
    const char* transcript;
    const char* expected;
};

class LetterLayout : public ::testing::TestWithParam<LetterCase>
{
};

TEST_P(LetterLayout, EmailTranscriptIsLaidOutAsALetter)
{
    EXPECT_EQ(formatted(QString::fromUtf8(GetParam().transcript), email()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetterLayout,
    ::testing::Values(LetterCase{"hi team. thanks for the update. best regards ops.",
                                 "hi team,\n\nThanks for the update.\n\nbest regards,\nops"},
                      LetterCase{"Hello team, the build is green", "Hello team,\n\nThe build is green"},
                      LetterCase{"Thanks", "Thanks,"}, LetterCase{"Thank you.", "Thank you,"},
                      // Every word up to the first full stop is the greeting; no body, no blank line.
                      LetterCase{"Hi there how are you.", "Hi there how are you,"},
                      // A sign-off already on its own line is left alone, the greeting still gets its break.
                      LetterCase{"Hi Ann, see you soon.\nBest regards,\nBo",
                                 "Hi Ann,\n\nSee you soon.\nBest regards,\nBo"},
                      LetterCase{"  hey jean-luc. the report is attached. cheers, anna maria  ",
                                 "hey jean-luc,\n\nThe report is attached.\n\ncheers,\nanna maria"},
                      // The body's first letter may grow when upper-cased.
                      LetterCase{"Hello Max, ßtraße ahead", "Hello Max,\n\nSStraße ahead"},
                      LetterCase{"Hallo Max. no greeting word here", "Hallo Max. no greeting word here"},
                      LetterCase{"we shipped it! Thanks.", "we shipped it!\n\nThanks,"},
                      LetterCase{"Hi Zoë. Ça va? Merci. Sincerely Zoë Dupont.",
                                 "Hi Zoë,\n\nÇa va? Merci.\n\nSincerely,\nZoë Dupont"}));

TEST(TranscriptFormatter, BlankTranscriptIsAnsweredUnchanged)
{
    EXPECT_EQ(formatted(QStringLiteral(" \n\t "), email()), " \n\t ");
}

TEST(TranscriptFormatter, OnlyMailApplicationsAreLaidOutAsLetters)
{
    const QString transcript = QStringLiteral("  hi team. thanks  ");
    const std::string letter = "hi team,\n\nThanks,";
    EXPECT_EQ(formatted(transcript, forApplication(QStringLiteral("org.gnome.TextEditor"))), transcript.toStdString());
    EXPECT_EQ(formatted(transcript, FormattingContext{}), transcript.toStdString());
    for (const char* id : {"thunderbird", "org.mozilla.Thunderbird", "net.thunderbird.Thunderbird",
                           "org.gnome.Evolution", "org.gnome.Geary", "org.kde.kmail2"})
        EXPECT_EQ(formatted(transcript, forApplication(QString::fromLatin1(id))), letter) << id;
    // Exact ids only.
    EXPECT_EQ(formatted(transcript, forApplication(QStringLiteral("org.gnome.geary"))), transcript.toStdString());
}

TEST(TranscriptFormatter, CloseTranscriptBecomesTheReferenceText)
{
    const QString reference = QStringLiteral("The quick brown fox jumps");
    // 19 and 25 characters after normalization, distance 6: ratio 0.24.
    for (const FormattingContext& base :
         {email(), forApplication(QStringLiteral("org.gnome.Geary")), FormattingContext{}}) {
        FormattingContext context = base;
        context.referenceText = reference;
        EXPECT_EQ(formatted(QStringLiteral("the quick brown fox"), context), reference.toStdString());
        EXPECT_EQ(formatted(QStringLiteral("  The, quick... BROWN fox jumps!\n"), context), reference.toStdString());
    }
    FormattingContext plain;
    plain.referenceText = reference;
    EXPECT_EQ(formatted(QStringLiteral("a slow red cat"), plain), "a slow red cat");
    // Nothing left after normalization is never a match.
    plain.referenceText = QStringLiteral("?!");
    EXPECT_EQ(formatted(QStringLiteral("..."), plain), "...");
}

TEST(TranscriptFormatter, ReferenceToleranceEndsAtThirtyFivePercent)
{
    // Twenty characters: seven edits pass, eight do not.
    FormattingContext context;
    context.referenceText = QStringLiteral("abcdefghijklmnopqrst");
    EXPECT_EQ(formatted(QStringLiteral("xxxxxxxhijklmnopqrst"), context), "abcdefghijklmnopqrst");
    EXPECT_EQ(formatted(QStringLiteral("xxxxxxxxijklmnopqrst"), context), "xxxxxxxxijklmnopqrst");
}

// Plain dynamic programming over user-perceived characters of ASCII text.
qsizetype fullEditDistance(const QString& a, const QString& b)
{
    std::vector<qsizetype> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

TEST(BoundedEditDistance, AgreesWithTheFullComputationWithinItsBound)
{
    std::mt19937 random(7);
    auto text = [&random] {
        QString s;
        const int length = int(random() % 14);
        for (int i = 0; i < length; ++i)
            s += QChar(u'a' + char16_t(random() % 3));
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString a = text();
        const QString b = text();
        const qsizetype bound = qsizetype(random() % 8);
        const qsizetype exact = fullEditDistance(a, b);
        const std::optional<qsizetype> banded = boundedEditDistance(a, b, bound);
        if (exact <= bound)
            ASSERT_EQ(banded, exact) << a.toStdString() << " / " << b.toStdString() << " bound " << bound;
        else
            ASSERT_EQ(banded, std::nullopt) << a.toStdString() << " / " << b.toStdString() << " bound " << bound;
    }
}

TEST(BoundedEditDistance, CountsUserPerceivedCharacters)
{
    // "e" + combining acute is one character, as is a flag of two regional indicators.
    EXPECT_EQ(boundedEditDistance(QString::fromUtf8("cafe\xcc\x81"), QStringLiteral("cafe"), 3), 1);
    EXPECT_EQ(boundedEditDistance(QString::fromUtf8("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"), QStringLiteral("x"), 3), 1);
}

QString repeated(const QString& piece, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += piece;
    return text.left(length);
}

TEST(TranscriptFormatter, LongDictatedLetterIsFormattedInFull)
{
    const QString sentence = QStringLiteral(
        "We looked at the quarterly numbers again and the regional teams agree that the rollout should wait "
        "until the support staff has been trained, which takes about two weeks. ");
    QString body;
    while (body.size() < 40000)
        body += sentence;
    const QString transcript = QStringLiteral("hello marketing team. ") + body + QStringLiteral("kind regards maria");
    const QString result = TranscriptFormatter().format(transcript, email());
    const QString expected = QStringLiteral("hello marketing team,\n\n") + body.trimmed()
        + QStringLiteral("\n\nkind regards,\nmaria");
    EXPECT_EQ(result.toStdString(), expected.toStdString());
}

TEST(TranscriptFormatter, TextOfSignOffWordsIsKeptWhenTheSignOffRunsOutOfSteps)
{
    // From every sign-off word the pattern runs to the end and back: quadratic in the words. A
    // run to the end would lay out the final "Thanks" after about two seconds.
    const QString transcript = repeated(QStringLiteral("thanks "), 16000) + QStringLiteral("! Thanks");
    EXPECT_EQ(formatted(transcript, email()), transcript.toStdString());
}

} // namespace
} // namespace TranscriptFormatting
