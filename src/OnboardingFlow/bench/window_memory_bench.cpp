// Timed tool: resident memory of the onboarding window with the intro scene playing, against a
// bare Qt Quick window of the same size. Each window lives in its own process (this program run
// again with a mode argument), so neither pays for the other's libraries, types or GL context.
// Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/OnboardingFlow/onboarding_memory_bench [runs] [seconds]
// Modes of the child: "bare" (a white rectangle; "bare <seconds> <file.qml>" shows that file instead,
// to find what one component costs), "welcome" (the root view at its first screen) and "intro";
// each prints one line of kilobyte figures: VmRSS, RssAnon, their peaks, frames swapped.
#include "flow_window.h"

#include "OnboardingFlow/Screens/intro_step.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace OnboardingFlow;
using bench::pumpUntil;

namespace {

constexpr QSize windowSize(1100, 720);

struct Sample
{
    long vmRss = 0; // kB
    long rssAnon = 0;
};

Sample readStatus()
{
    Sample sample;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return sample;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const auto value = [&](int prefix) { return line.mid(prefix).trimmed().split(' ').value(0).toLong(); };
        if (line.startsWith("VmRSS:"))
            sample.vmRss = value(6);
        else if (line.startsWith("RssAnon:"))
            sample.rssAnon = value(8);
    }
    return sample;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(3);
}

struct Measure
{
    Sample last;
    Sample peak;
    int frames = 0;
};

// Runs the shown window's events for `seconds`, sampling every 100 ms; the last sample is taken
// at the end of the period.
Measure run(QQuickWindow& window, int seconds)
{
    std::atomic<int> frames = 0;
    const auto counter = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; }, Qt::DirectConnection);
    Measure measure;
    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 0;
    while (clock.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() < nextSample)
            continue;
        nextSample += 100;
        measure.last = readStatus();
        measure.peak.vmRss = std::max(measure.peak.vmRss, measure.last.vmRss);
        measure.peak.rssAnon = std::max(measure.peak.rssAnon, measure.last.rssAnon);
    }
    measure.last = readStatus();
    QObject::disconnect(counter);
    measure.frames = frames;
    return measure;
}

void print(const Measure& measure)
{
    std::printf("%ld %ld %ld %ld %d\n", measure.last.vmRss, measure.last.rssAnon, measure.peak.vmRss,
                measure.peak.rssAnon, measure.frames);
}

int bareWindow(int seconds, const QString& content)
{
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(windowSize);
    QQmlComponent component(&engine);
    if (!content.isEmpty())
        component.loadUrl(QUrl::fromLocalFile(content));
    else
        component.setData("import QtQuick\nRectangle { color: \"white\" }", QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root)
        fail(qPrintable(component.errorString()));
    root->setParent(&window);
    root->setParentItem(window.contentItem());
    root->setSize(windowSize);
    window.show();
    pumpUntil([&] { return window.isExposed(); });
    print(run(window, seconds));
    return 0;
}

// The real root view on the shipped graph at its welcome screen, or walked from there to the intro
// as a new user does (both uses chosen, so the scenes follow one another) while its scenes play.
int flowWindow(int seconds, bool playIntro)
{
    bench::FlowWindow flow(windowSize);
    flow.show();
    if (!playIntro) {
        print(run(flow.window, seconds));
        return 0;
    }
    flow.walkToIntro({QStringLiteral("dictate"), QStringLiteral("listen")});

    QQuickItem* video = nullptr;
    pumpUntil([&] {
        video = flow.root->findChild<QQuickItem*>(QStringLiteral("video"));
        return video && video->property("scene").value<QQuickItem*>();
    });
    if (video->property("isPlaceholder").toBool())
        fail("the intro shows the placeholder, not a scene");
    const QPointer<QQuickItem> scene = video->property("scene").value<QQuickItem*>();
    const double startedAt = scene->property("time").toDouble();

    // A finished scene makes way for the next slide's.
    int slidesShown = 0;
    if (auto* intro = flow.current<OnboardingIntroNodeViewModel>())
        QObject::connect(intro, &OnboardingIntroNodeViewModel::currentIndexChanged, [&] { ++slidesShown; });

    const Measure measure = run(flow.window, seconds);
    const bool played = slidesShown > 0 || (scene && scene->property("time").toDouble() > startedAt);
    if (!played)
        fail("the intro scene did not play");
    print(measure);
    return 0;
}

struct Figures
{
    double vmRss = 0; // MB
    double rssAnon = 0;
    double peakVmRss = 0;
    double peakRssAnon = 0;
    int frames = 0;
};

Figures runChild(const QString& mode, int seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, QString::number(seconds)});
    if (!child.waitForFinished((seconds + 60) * 1000) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        std::fprintf(stderr, "the %s window failed\n", qPrintable(mode));
        std::exit(2);
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5) {
        std::fprintf(stderr, "the %s window printed no figures\n", qPrintable(mode));
        std::exit(2);
    }
    return {fields[0].toDouble() / 1024.0, fields[1].toDouble() / 1024.0, fields[2].toDouble() / 1024.0,
            fields[3].toDouble() / 1024.0, fields[4].toInt()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int report(int runs, int seconds)
{
    const QStringList modes = {QStringLiteral("bare"), QStringLiteral("welcome"), QStringLiteral("intro")};
    std::vector<std::vector<double>> rss(modes.size()), anon(modes.size());
    for (int i = 0; i < runs; ++i) {
        std::printf("run %d:", i + 1);
        for (qsizetype m = 0; m < modes.size(); ++m) {
            const Figures figures = runChild(modes[m], seconds);
            std::printf(" %s VmRSS %.1f MB (peak %.1f), RssAnon %.1f MB (peak %.1f), %d frames;", qPrintable(modes[m]),
                        figures.vmRss, figures.peakVmRss, figures.rssAnon, figures.peakRssAnon, figures.frames);
            rss[m].push_back(figures.vmRss);
            anon[m].push_back(figures.rssAnon);
        }
        std::printf("\n");
    }
    std::printf("window memory after %d s (%dx%d), medians of %d runs:\n", seconds, windowSize.width(),
                windowSize.height(), runs);
    for (qsizetype m = 0; m < modes.size(); ++m) {
        std::printf("  %-8s VmRSS %6.1f MB (%+5.1f), RssAnon %6.1f MB (%+5.1f)\n", qPrintable(modes[m]), median(rss[m]),
                    median(rss[m]) - median(rss[0]), median(anon[m]), median(anon[m]) - median(anon[0]));
    }
    const double difference = median(rss[2]) - median(rss[0]);
    std::printf("intro playing against the bare window: %+.1f MB VmRSS (goal <= +20 MB: %s)\n", difference,
                difference <= 20.0 ? "met" : "missed");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "bare" || mode == "welcome" || mode == "intro") {
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
        // A fresh home each time: a stored checkpoint would start the next run elsewhere.
        QTemporaryDir home;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            qputenv(name, home.path().toUtf8() + '/' + name);
        QGuiApplication app(argc, argv);
        if (mode == "bare")
            return bareWindow(seconds, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
        return flowWindow(seconds, mode == "intro");
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    return report(runs, seconds);
}
