#include "NormalizerKit/normalizer.h"

#include <QElapsedTimer>

#include <iterator>

#include <gtest/gtest.h>

namespace NormalizerKit {
namespace {

QString repeated(const QString& piece, qsizetype units)
{
    QString text;
    while (text.size() < units)
        text += piece;
    return text;
}

struct HostileCase
{
    const char* name;
    QString text;
};

constexpr char16_t kWithNuls[] = u"No.\u00005 \u0000 10:30\u0000am 5\u0000kg";

QList<HostileCase> hostileTexts()
{
    QString numbers;
    for (int i = 1; i <= 1000; ++i)
        numbers += QString::number(i * 7919) + u' ';
    const QString quotes = repeated(QString::fromUtf8("\"'“‘«(["), 6000) + u"5" + repeated(u"\"')]"_qs, 6000);
    return {
        {"lone surrogates", u"a"_qs + QChar(0xD800) + u"5 $3" + QChar(0xDC00) + u"12/25/2024" + QChar(0xDBFF)},
        {"NUL characters", QString::fromUtf16(kWithNuls, std::size(kWithNuls) - 1)},
        {"100 KB without a full stop",
         repeated(QString::fromUtf8("on March 5, 2024 we paid $1,250.50 for 3 items at 10:30 and walked 5 km "),
                  100'000)},
        {"only punctuation", repeated(u"!?.,;:-–—/\\@+#$%&*()[]{}<>\"'"_qs, 20'000)},
        {"emoji and right-to-left",
         repeated(QString::fromUtf8("😀 مرحبا ٣ 5 שלום 👩‍👩‍👧 3/4 ‏XIV‎ "), 20'000)},
        {"25-digit numbers", repeated(u"1234567890123456789012345 -9999999999999999999999999.5 "_qs, 20'000)},
        {"a thousand numbers", numbers},
        {"deep quotes", quotes},
        // Runs that make some patterns retry from every word boundary.
        {"one dotted word", repeated(u"a."_qs, 30'000)},
        {"a dotted word before an at sign", repeated(u"a."_qs, 30'000) + u"a@"},
        {"a dotted word before a hyphen", repeated(u"a."_qs, 30'000) + u"a-1"},
        {"one long word", repeated(u"a"_qs, 30'000)},
        {"digits and dashes", repeated(u"1-"_qs, 30'000)},
        {"a number label then spaces", u"No 1"_qs + repeated(u" 1"_qs, 30'000)},
        {"spaces after a country digit", u"1"_qs + QString(30'000, u' ') + u"x"},
        {"a month then separators", u"May"_qs + repeated(u" ,."_qs, 30'000)},
    };
}

// Every span lies inside its text, the spans ascend without overlap, and the text between them
// is carried over unchanged.
void expectConsistent(const QString& input, const NormalizerResult& result)
{
    qint64 inputCursor = 0;
    qint64 outputCursor = 0;
    for (const Alignment& a : result.alignments) {
        ASSERT_GE(a.wordStartIndex, inputCursor);
        ASSERT_LE(a.wordStartIndex, a.wordEndIndex + 1);
        ASSERT_LT(a.wordEndIndex, input.size());
        ASSERT_GE(a.normalizedStartIndex, outputCursor);
        ASSERT_LE(a.normalizedStartIndex, a.normalizedEndIndex + 1);
        ASSERT_LT(a.normalizedEndIndex, result.normalizedText.size());
        ASSERT_EQ(a.wordStartIndex - inputCursor, a.normalizedStartIndex - outputCursor);
        ASSERT_EQ(QStringView(input).mid(inputCursor, a.wordStartIndex - inputCursor),
                  QStringView(result.normalizedText).mid(outputCursor, a.normalizedStartIndex - outputCursor));
        inputCursor = a.wordEndIndex + 1;
        outputCursor = a.normalizedEndIndex + 1;
    }
    ASSERT_EQ(QStringView(input).mid(inputCursor), QStringView(result.normalizedText).mid(outputCursor));
}

TEST(HostileText, NoCrashConsistentSpansBoundedTime)
{
    for (const HostileCase& c : hostileTexts()) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const NormalizerResult result = Normalizer().normalize(c.text, Normalizer::Language::english);
        expectConsistent(c.text, result);
        // Each takes well under half a second here; an unbounded search would take minutes.
        EXPECT_LT(timer.elapsed(), 3000);
    }
}

TEST(HostileText, ALongRunOfSpacesDoesNotStopTheNumberPass)
{
    // Retried from every space, the number pattern would spend its whole budget on the run.
    const QString runs[] = {
        QString(60'000, u' '),
        QString(60'000, QChar(0x3000)),
        QString(30'000, u' ') + QString(30'000, QChar(0x00A0)),
        repeated(u"\t\n\r "_qs, 60'000),
    };
    for (const QString& run : runs) {
        const QString text = u"1"_qs + run + u"paid 5 kg";
        const NormalizerResult result = Normalizer().normalize(text, Normalizer::Language::english);
        EXPECT_TRUE(result.normalizedText.startsWith(u"one"));
        EXPECT_TRUE(result.normalizedText.endsWith(u"paid five kilograms"))
            << result.normalizedText.right(20).toStdString();
    }
}

} // namespace
} // namespace NormalizerKit
