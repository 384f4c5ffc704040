#include "TranscriptFormatting/transcript_formatter.h"

#include <gtest/gtest.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <random>
#include <thread>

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
                      // A sign-off phrase is a whole word.
                      LetterCase{"Hi all, we meet after Thanksgiving", "Hi all,\n\nWe meet after Thanksgiving"},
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

TEST(TranscriptFormatter, ThreadsShareThePatternsSafely)
{
    FormattingContext close = email();
    close.referenceText = QStringLiteral("The quick brown fox jumps");
    const QString transcripts[] = {QStringLiteral("hi team. thanks for the update. best regards ops."),
                                   QStringLiteral("the quick brown fox"),
                                   QStringLiteral("Hello team, the build is green")};
    std::vector<QString> expected;
    for (const QString& transcript : transcripts)
        expected.push_back(TranscriptFormatter().format(transcript, close));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                const size_t i = (t + size_t(round)) % std::size(transcripts);
                if (TranscriptFormatter().format(transcripts[i], close) != expected[i])
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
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
    const QString body = repeated(sentence, sentence.size() * 250);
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

// The word-character runs of `text`, case-folded fully ("ß" and "SS" alike), one space between.
std::string foldedWords(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    icu::RegexMatcher words(icu::UnicodeString(u"\\w+"), input, 0, status);
    std::string out;
    while (words.find(status)) {
        icu::UnicodeString word = words.group(status);
        word.foldCase();
        std::string utf8;
        word.toUTF8String(utf8);
        out += utf8 + ' ';
    }
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

TEST(TranscriptFormatter, LayoutChangesPunctuationSpacingAndCaseButNeverTheWords)
{
    const QString pieces[] = {
        QStringLiteral("hi"),
        QStringLiteral("Hello"),
        QStringLiteral("dear"),
        QStringLiteral("team"),
        QStringLiteral("Thanks"),
        QStringLiteral("thank you"),
        QStringLiteral("best"),
        QStringLiteral("regards"),
        QStringLiteral("ops"),
        QString::fromUtf8("ßtraße"),
        QString::fromUtf8("e\xcc\x81"),
        QString::fromUtf8("ça"),
        QStringLiteral("-"),
        QStringLiteral(" "),
        QStringLiteral("\n"),
        QStringLiteral("\t"),
        QStringLiteral("."),
        QStringLiteral(","),
        QStringLiteral("!"),
        QStringLiteral("?"),
        QString(QChar(0x00a0)),
        QString(QChar(0x2028)),
        QString(QChar(0xd800)),
        QString::fromUtf8("\xf0\x9f\x98\x80"),
        QString(QChar(0)),
    };
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        QString transcript;
        const int count = int(random() % 24);
        for (int i = 0; i < count; ++i)
            transcript += pieces[random() % std::size(pieces)];
        const QString letter = TranscriptFormatter().format(transcript, email());
        ASSERT_EQ(foldedWords(letter), foldedWords(transcript)) << transcript.toStdString();
        ASSERT_EQ(TranscriptFormatter().format(transcript, forApplication(QStringLiteral("org.gnome.TextEditor"))),
                  transcript);
    }
}

struct JoinCase
{
    const char* before;
    const char* transcript;
    const char* written;
};

class JoinedToTextBefore : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinedToTextBefore, SpacesAWordOffTheWordOrClauseBeforeTheCaret)
{
    const JoinCase& c = GetParam();
    EXPECT_EQ(joinedToTextBefore(QString::fromUtf8(c.transcript), QString::fromUtf8(c.before)).toStdString(),
              c.written);
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinedToTextBefore,
                         ::testing::Values(JoinCase{"turn on the light", "open the door", " open the door"},
                                           JoinCase{"Room 12", "open", " open"}, JoinCase{"Done.", "Next", " Next"},
                                           JoinCase{"yes,", "no", " no"}, JoinCase{"(a)", "b", " b"},
                                           JoinCase{"50%", "off", " off"}, JoinCase{"café", "au lait", " au lait"},
                                           JoinCase{"light", "42 doors", " 42 doors"},
                                           // Something already stands between them, or the field is empty.
                                           JoinCase{"", "open", "open"}, JoinCase{"light ", "open", "open"},
                                           JoinCase{"light\n", "open", "open"}, JoinCase{"say (", "open", "open"},
                                           JoinCase{"a \"", "open", "open"}, JoinCase{"light-", "open", "open"},
                                           // A transcript that starts with a space or a mark is written as it is.
                                           JoinCase{"light", " open", " open"}, JoinCase{"light", ", then", ", then"},
                                           JoinCase{"light", "", ""}));

// A transcript joined for the field the dictation began in, written into another: its join space
// is decided again by the text before this field's caret.
TEST(RejoinedToTextBefore, DecidesAJoinSpaceAgainForTheFieldWrittenInto)
{
    const JoinCase cases[] = {
        // Joined for a field that ended in a word, written where nothing or a space is.
        {"", " open the door", "open the door"},
        {"light ", " open", "open"},
        {"say (", " 42 doors", "42 doors"},
        // Joined or not, after a word or a clause's end it gets its one space.
        {"light", " open", " open"},
        {"Done.", "Next", " Next"},
        // Only one space before a word is a join: the rest is the transcript's own.
        {"", "  open", "  open"},
        {"", " , then", " , then"},
        {"", " ", " "},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "|" + c.transcript);
        EXPECT_EQ(rejoinedToTextBefore(QString::fromUtf8(c.transcript), QString::fromUtf8(c.before)).toStdString(),
                  c.written);
    }
}

} // namespace
} // namespace TranscriptFormatting
