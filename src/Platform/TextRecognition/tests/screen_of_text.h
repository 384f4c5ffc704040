// A full 1280x800 screen of ordinary prose in a 13-pixel sans font, the way an editor shows it,
// and the command-line reader's words for the same prepared picture.
#pragma once

#include "Platform/TextRecognition/text_recognizer.h"

#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

namespace Platform::TextRecognition::testing {

inline QStringList proseLines()
{
    const QStringList sentences = {
        QStringLiteral("The morning train left the station a little after seven, carrying commuters toward the city."),
        QStringLiteral(
            "Most of them read their phones, a few slept, and one man worked through a crossword in pencil."),
        QStringLiteral("Outside, the fields gave way to warehouses, then to rows of houses with small gardens."),
        QStringLiteral("A conductor walked the length of the carriage, checking tickets and answering questions."),
        QStringLiteral("Near the window a child counted the bridges they passed and announced each one aloud."),
        QStringLiteral("By the time the river came into view, the sun had burned away the last of the fog."),
    };
    QStringList lines;
    for (int i = 0; i < 36; ++i)
        lines.append(sentences[i % sentences.size()]);
    return lines;
}

inline QImage screenOfText()
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QStringList lines = proseLines();
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(24, 28 + i * 21, lines[i]);
    return image;
}

inline QStringList wordsOf(const RecognitionOutcome& outcome)
{
    QStringList words;
    for (const auto& line : outcome.lines)
        for (const auto& word : line.words)
            words.append(word.text);
    return words;
}

// The command-line reader on a PNG file, with the same settings as ours; its words.
inline QStringList commandLineWords(const QString& png, int dpi)
{
    QProcess process;
    process.start(QStringLiteral("tesseract"),
                  {png, QStringLiteral("stdout"), QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                   QStringLiteral("3"), QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("--dpi"),
                   QString::number(dpi)});
    process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace Platform::TextRecognition::testing
