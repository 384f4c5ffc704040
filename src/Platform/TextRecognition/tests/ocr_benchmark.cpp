// OCR of a full 1280x800 screen of text: our warm recognizer against the command-line reader on
// the same prepared PNG (which starts its engine on every run). Prints medians of several runs.
#include "screen_of_text.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Platform::TextRecognition;
using namespace Platform::TextRecognition::testing;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    QElapsedTimer timer;
    const QImage screen = screenOfText();
    timer.start();
    const QImage prepared = prepareForRecognition(screen, 1, RecognitionLimits{}.maxPixels);
    const double prepareMs = timer.nsecsElapsed() / 1e6;
    QTemporaryDir directory;
    const QString png = directory.filePath(QStringLiteral("screen.png"));
    prepared.save(png);

    TextRecognizer recognizer;
    timer.start();
    recognizer.warmUp();
    const double initMs = timer.nsecsElapsed() / 1e6;
    QStringList ours = wordsOf(recognizer.recognizePrepared(prepared));

    std::vector<double> oursMs, cliMs;
    QStringList theirs;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        ours = wordsOf(recognizer.recognizePrepared(prepared));
        oursMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        theirs = commandLineWords(png, 288);
        cliMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double ratio = median(oursMs) / median(cliMs);

    // A typical selection: the first six lines across the screen.
    const QImage region = prepareForRecognition(screen.copy(0, 0, 1280, 150), 1, RecognitionLimits{}.maxPixels);
    const QString regionPng = directory.filePath(QStringLiteral("region.png"));
    region.save(regionPng);
    std::vector<double> regionOursMs, regionCliMs;
    QStringList regionOurs, regionTheirs;
    for (int i = 0; i < runs; ++i) {
        timer.start();
        regionOurs = wordsOf(recognizer.recognizePrepared(region));
        regionOursMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        regionTheirs = commandLineWords(regionPng, 288);
        regionCliMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("prepared %dx%d in %.1f ms; engine start %.1f ms\n", prepared.width(), prepared.height(), prepareMs,
                initMs);
    std::printf("ours (warm) median %.1f ms, command line median %.1f ms, ratio %.2f (limit 0.80), runs %d\n",
                median(oursMs), median(cliMs), ratio, runs);
    std::printf("words: ours %lld, command line %lld, same: %s\n", qlonglong(ours.size()), qlonglong(theirs.size()),
                ours == theirs ? "yes" : "no");
    std::printf("region 1280x150 (%dx%d prepared): ours %.1f ms, command line %.1f ms, ratio %.2f, same words: %s\n",
                region.width(), region.height(), median(regionOursMs), median(regionCliMs),
                median(regionOursMs) / median(regionCliMs), regionOurs == regionTheirs ? "yes" : "no");
    return ratio <= 0.8 && ours == theirs ? 0 : 1;
}
