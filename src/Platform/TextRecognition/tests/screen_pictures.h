// Screen pictures rendered at run time with the words drawn in them: a full screen of prose, a
// paragraph, a dark paragraph, small interface text and a slightly rotated low-contrast paragraph;
// the words of a reading, their accuracy against the words drawn, and the `tesseract` command's
// reading.
#pragma once

#include "Platform/TextRecognition/text_recognizer.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <vector>

namespace Platform::TextRecognition::testing {

struct ScreenPicture
{
    QString name;
    QImage image;
    // In reading order.
    QStringList words;
    // Where the first word was drawn, in the picture's own pixels (top left origin).
    QRectF firstWordBox;
};

inline QStringList sampleSentences()
{
    return {
        QStringLiteral("The morning train left the station a little after seven, carrying commuters toward the city."),
        QStringLiteral(
            "Most of them read their phones, a few slept, and one man worked through a crossword in pencil."),
        QStringLiteral("Outside, the fields gave way to warehouses, then to rows of houses with small gardens."),
        QStringLiteral("A conductor walked the length of the carriage, checking tickets and answering questions."),
        QStringLiteral("Near the window a child counted the bridges they passed and announced each one aloud."),
        QStringLiteral("By the time the river came into view, the sun had burned away the last of the fog."),
        QStringLiteral("Every weekday the same faces gathered on the platform, holding coffee and newspapers."),
        QStringLiteral("Somebody always missed the doors by a second and waved at the departing carriages."),
    };
}

inline QStringList splitWords(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts);
}

// `sentences` repeated word by word into lines no wider than `width` pixels in `font`, until
// `lineCount` lines are full.
inline QStringList wrappedLines(const QStringList& sentences, const QFont& font, int width, int lineCount)
{
    const QFontMetrics metrics(font);
    QStringList lines;
    QString line;
    for (int s = 0; lines.size() < lineCount; ++s) {
        for (const QString& word : splitWords(sentences[s % sentences.size()])) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(longer) <= width) {
                line = longer;
                continue;
            }
            lines.append(line);
            line = word;
            if (lines.size() == lineCount)
                break;
        }
    }
    return lines;
}

struct TextStyle
{
    int pixelSize = 16;
    int lineSpacing = 24;
    QColor text = Qt::black;
    QColor background = Qt::white;
    // Degrees, clockwise, about the picture's centre.
    qreal rotation = 0;
};

inline QFont pictureFont(int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

inline ScreenPicture drawnPicture(const QString& name, QSize size, const QStringList& lines, const TextStyle& style)
{
    ScreenPicture picture{name, QImage(size, QImage::Format_RGB32), {}, {}};
    picture.image.fill(style.background);
    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QTransform rotation;
    rotation.translate(size.width() / 2.0, size.height() / 2.0);
    rotation.rotate(style.rotation);
    rotation.translate(-size.width() / 2.0, -size.height() / 2.0);
    painter.setTransform(rotation);
    const QFont font = pictureFont(style.pixelSize);
    painter.setFont(font);
    painter.setPen(style.text);
    const QFontMetrics metrics(font);
    const int left = 24;
    // The block sits in the middle, so that a turned one stays inside the picture.
    const int blockHeight = int(lines.size() - 1) * style.lineSpacing + metrics.height();
    const int firstBaseline = (size.height() - blockHeight) / 2 + metrics.ascent();
    for (int i = 0; i < lines.size(); ++i) {
        const int baseline = firstBaseline + i * style.lineSpacing;
        painter.drawText(left, baseline, lines[i]);
        if (i == 0) {
            const QString first = splitWords(lines[i]).value(0);
            const QRectF ink = metrics.tightBoundingRect(first).translated(left, baseline);
            picture.firstWordBox = rotation.mapRect(ink);
        }
        picture.words.append(splitWords(lines[i]));
    }
    return picture;
}

// A 1920x1080 screen filled with 13-pixel prose, the way an editor shows it.
inline ScreenPicture fullScreenPicture()
{
    const TextStyle style{.pixelSize = 13, .lineSpacing = 21};
    return drawnPicture(QStringLiteral("full screen"), {1920, 1080},
                        wrappedLines(sampleSentences(), pictureFont(style.pixelSize), 1860, 50), style);
}

inline ScreenPicture paragraphPicture()
{
    const TextStyle style;
    return drawnPicture(QStringLiteral("paragraph"), {900, 240},
                        wrappedLines(sampleSentences(), pictureFont(style.pixelSize), 850, 8), style);
}

// Light text on a dark theme's background.
inline ScreenPicture darkParagraphPicture()
{
    const TextStyle style{.text = QColor(0xdd, 0xdd, 0xdd), .background = QColor(0x20, 0x21, 0x24)};
    return drawnPicture(QStringLiteral("dark paragraph"), {900, 240},
                        wrappedLines(sampleSentences(), pictureFont(style.pixelSize), 850, 8), style);
}

// Interface labels in 9 and 10 pixels: menus, a toolbar and a status bar.
inline ScreenPicture smallInterfaceTextPicture()
{
    const QStringList lines = {
        QStringLiteral("File Edit View Insert Format Tools Window Help"),
        QStringLiteral("Open Recent Save As Export Print Preview Close"),
        QStringLiteral("Page 3 of 12 Words 1,482 English (United States)"),
        QStringLiteral("Bold Italic Underline Strikethrough Superscript"),
        QStringLiteral("Zoom In Zoom Out Fit Width Actual Size Full Screen"),
        QStringLiteral("Ready Saved two minutes ago Spelling checked"),
    };
    TextStyle style{
        .pixelSize = 10, .lineSpacing = 16, .text = QColor(0x22, 0x22, 0x22), .background = QColor(0xf2, 0xf2, 0xf2)};
    ScreenPicture tenPixels = drawnPicture(QStringLiteral("small interface text"), {420, 64}, lines.mid(0, 3), style);
    style.pixelSize = 9;
    const ScreenPicture ninePixels = drawnPicture({}, {420, 64}, lines.mid(3), style);
    // The 9-pixel lines sit below the 10-pixel ones, on the same background.
    ScreenPicture picture{tenPixels.name, QImage(420, 128, QImage::Format_RGB32), {}, tenPixels.firstWordBox};
    QPainter painter(&picture.image);
    painter.drawImage(0, 0, tenPixels.image);
    painter.drawImage(0, 64, ninePixels.image);
    picture.words = tenPixels.words + ninePixels.words;
    return picture;
}

// Gray text on a lighter gray, its lines turned `degrees` clockwise (descending to the right), as
// a photographed or badly scanned page.
inline ScreenPicture rotatedLowContrastPicture(qreal degrees = 3)
{
    const TextStyle style{
        .text = QColor(0x70, 0x70, 0x70), .background = QColor(0xa8, 0xa8, 0xa8), .rotation = degrees};
    const QString name = degrees >= 0 ? QStringLiteral("rotated low-contrast paragraph")
                                      : QStringLiteral("rotated low-contrast paragraph, rising");
    return drawnPicture(name, {960, 320}, wrappedLines(sampleSentences(), pictureFont(style.pixelSize), 820, 8), style);
}

inline std::vector<ScreenPicture> allScreenPictures()
{
    std::vector<ScreenPicture> pictures;
    pictures.push_back(fullScreenPicture());
    pictures.push_back(paragraphPicture());
    pictures.push_back(darkParagraphPicture());
    pictures.push_back(smallInterfaceTextPicture());
    pictures.push_back(rotatedLowContrastPicture());
    return pictures;
}

inline QStringList recognizedWords(const RecognitionOutcome& outcome)
{
    QStringList words;
    for (const auto& line : outcome.lines)
        for (const auto& word : line.words)
            words.append(word.text);
    return words;
}

// The `tesseract` command's words for a picture file, with its own settings as a user runs it.
inline QStringList commandLineWords(const QString& picturePath)
{
    QProcess process;
    // Its OpenMP threads spin while they wait: on a machine busy with other tests one picture took
    // minutes. One thread reads the same words.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("tesseract"),
                  {picturePath, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng")});
    process.waitForFinished(120000);
    return splitWords(QString::fromUtf8(process.readAllStandardOutput()));
}

// 1 minus the word error rate (substitutions, insertions and deletions over the words drawn),
// never below 0.
inline double wordAccuracy(const QStringList& read, const QStringList& drawn)
{
    if (drawn.isEmpty())
        return read.isEmpty() ? 1 : 0;
    std::vector<int> previous(read.size() + 1), current(read.size() + 1);
    for (int j = 0; j <= read.size(); ++j)
        previous[j] = j;
    for (int i = 1; i <= drawn.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= read.size(); ++j) {
            const int substitution = previous[j - 1] + (drawn[i - 1] == read[j - 1] ? 0 : 1);
            current[j] = std::min({substitution, previous[j] + 1, current[j - 1] + 1});
        }
        std::swap(previous, current);
    }
    return std::max(0.0, 1.0 - double(previous[read.size()]) / drawn.size());
}

} // namespace Platform::TextRecognition::testing
