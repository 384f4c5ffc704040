// Screen text recognition: our warm recognizer on a raw capture (preparation included) against
// the `tesseract` command on the same picture saved as PNG (its engine start, decoding and text
// output included), run in turns so that both see the same machine load. The time measured is
// ours; `command_ms` and `ratio` (ours / command) sit beside it, with both word accuracies
// against the words drawn.
#include "Platform/TextRecognition/tests/screen_pictures.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace Platform::TextRecognition;
using namespace Platform::TextRecognition::testing;

namespace {

struct BenchPicture
{
    ScreenPicture picture;
    QString png;
};

// Drawn on first use: the font database needs the application object made in main().
const BenchPicture& benchPicture(const QString& key, const std::function<ScreenPicture()>& draw)
{
    static QTemporaryDir directory;
    static std::map<QString, BenchPicture> pictures;
    auto found = pictures.find(key);
    if (found == pictures.end()) {
        BenchPicture made{draw(), directory.filePath(key + QStringLiteral(".png"))};
        made.picture.image.save(made.png);
        found = pictures.emplace(key, std::move(made)).first;
    }
    return found->second;
}

TextRecognizer& warmRecognizer()
{
    // Times are measured here, not cut short.
    static TextRecognizer recognizer(RecognitionLimits{.deadline = std::chrono::minutes(2)});
    static const bool warm = recognizer.warmUp();
    (void)warm;
    return recognizer;
}

void recognition(benchmark::State& state, const QString& key, const std::function<ScreenPicture()>& draw)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty()) {
        state.SkipWithError("the tesseract command is not installed (scripts/bootstrap installs it)");
        return;
    }
    const BenchPicture& bench = benchPicture(key, draw);
    TextRecognizer& recognizer = warmRecognizer();
    double oursMs = 0, commandMs = 0, oursAccuracy = 0, commandAccuracy = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const RecognitionOutcome outcome = recognizer.recognize(bench.picture.image);
        const qint64 ours = timer.nsecsElapsed();
        state.SetIterationTime(double(ours) / 1e9);
        oursMs += double(ours) / 1e6;
        oursAccuracy += wordAccuracy(recognizedWords(outcome), bench.picture.words);

        timer.start();
        const QStringList theirs = commandLineWords(bench.png);
        commandMs += double(timer.nsecsElapsed()) / 1e6;
        commandAccuracy += wordAccuracy(theirs, bench.picture.words);
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ours_ms"] = oursMs / runs;
    state.counters["command_ms"] = commandMs / runs;
    state.counters["ratio"] = commandMs > 0 ? oursMs / commandMs : 0;
    state.counters["ours_accuracy"] = oursAccuracy / runs;
    state.counters["command_accuracy"] = commandAccuracy / runs;
    state.counters["words"] = double(bench.picture.words.size());
}

double p95(const std::vector<double>& values)
{
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto index = size_t(std::ceil(0.95 * double(sorted.size()))) - 1;
    return sorted.empty() ? 0 : sorted[std::min(index, sorted.size() - 1)];
}

void registerCase(const char* name, std::function<ScreenPicture()> draw)
{
    const QString key = QString::fromLatin1(name);
    benchmark::RegisterBenchmark((std::string("TextRecognition/") + name).c_str(),
                                 [key, draw](benchmark::State& state) { recognition(state, key, draw); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", p95);
}

const bool registered = [] {
    registerCase("full_screen", fullScreenPicture);
    registerCase("paragraph", paragraphPicture);
    registerCase("dark_paragraph", darkParagraphPicture);
    registerCase("small_interface_text", smallInterfaceTextPicture);
    registerCase("rotated_low_contrast_paragraph", [] { return rotatedLowContrastPicture(); });
    registerCase("rotated_low_contrast_paragraph_rising", [] { return rotatedLowContrastPicture(-3); });
    return true;
}();

} // namespace
