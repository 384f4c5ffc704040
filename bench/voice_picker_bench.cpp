// The listening page's voice picker and voice previews.
//   search_keystroke: one keystroke's list over 300 voices: search, sections and their order.
//   browse_list: the list the popover opens with (featured group and language sections).
//   open_to_first_frame: the chip's click -> the first frame swapped with the open popover, on the
//   desktop's display when there is one (scripts/bench runs it on the headless desktop).
//   preview_to_first_sample: play() -> the first sample of the sample's speech heard on the null
//   sink's monitor, the sample fetched from the loopback sample server (desktop only).
#include "bench_support.h"
#include "latencies.h"

#include "TextToSpeechFlow/tests/fake_text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_flow.h"
#include "TextToSpeechFlow/voice_picker_button_model.h"
#include "TextToSpeechFlow/voice_picker_sections.h"

#include "OnlineServiceStandIns/voice_sample_server_fake.h"

#include "on_the_display.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

using namespace TextToSpeechFlow;
using namespace std::chrono_literals;

[[maybe_unused]] const bool onTheDisplay = bench::preferTheDisplay();

QList<VoiceOption> catalogue(int count)
{
    static const QStringList languages{"en", "de", "fr", "es", "it", "pt", "nl", "sv", "pl", "ja", "ko", "zh"};
    QList<VoiceOption> voices;
    for (int i = 0; i < count; ++i) {
        VoiceOption voice;
        voice.id = QStringLiteral("voice-%1").arg(i);
        voice.name = QStringLiteral("Voix %1 \u00E9l\u00E9gante").arg(i);
        voice.languageCode = languages.at(i % languages.size());
        voice.localeIdentifier = voice.languageCode + QStringLiteral("-XX");
        voice.localeDisplayName = QStringLiteral("Accent %1").arg(i % 7);
        voice.isPremium = i % 3 == 0;
        voice.isSystemVoice = i % 10 == 0;
        voice.supportsLocalVorela = i % 4 == 0;
        voice.previewURL = QUrl(QStringLiteral("https://samples.example/%1.mp3").arg(i));
        voices << voice;
    }
    return voices;
}

void BM_VoicePickerSearchKeystroke(benchmark::State& state)
{
    const QList<VoiceOption> voices = catalogue(300);
    const QList<VoiceOption> featured = voices.mid(0, 8);
    const QString queries[] = {QStringLiteral("ELEGANTE accent 3"), QStringLiteral("premium voix 1")};
    int i = 0;
    for (auto _ : state) {
        const VoicePickerContent content = voicePickerContent(featured, voices, {}, queries[i++ % 2],
                                                              TTSEngine::localML);
        benchmark::DoNotOptimize(content.sections.size());
    }
}
BENCHMARK(BM_VoicePickerSearchKeystroke)->Unit(benchmark::kMicrosecond);

void BM_VoicePickerBrowseList(benchmark::State& state)
{
    const QList<VoiceOption> voices = catalogue(300);
    const QList<VoiceOption> featured = voices.mid(0, 8);
    for (auto _ : state) {
        const VoicePickerContent content = voicePickerContent(featured, voices, {}, {}, TTSEngine::vorelaCloud);
        benchmark::DoNotOptimize(content.sections.size());
    }
}
BENCHMARK(BM_VoicePickerBrowseList)->Unit(benchmark::kMicrosecond);

void BM_VoicePickerOpenToFirstFrame(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    TextToSpeechFlow::TextToSpeechFlow::Options options;
    VoicePreviewPlayer::Environment preview;
    preview.fetch = [](QUrl, std::stop_token) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    preview.output = [] { return std::shared_ptr<Platform::AudioOutput>(); };
    options.previewEnvironment = std::move(preview);
    TextToSpeechFlow::TextToSpeechFlow flow(
        std::make_shared<testing::FakeSettingsService>(), std::make_shared<testing::FakeShortcutService>(),
        std::make_shared<testing::FakeStatsService>(), std::make_shared<testing::FakeAnalytics>(), std::move(options));
    const QList<VoiceOption> voices = catalogue(300);
    flow.settingsState()->setFeaturedVoices(voices.mid(0, 8));
    flow.settingsState()->setDefaultVoices(voices);
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(720, 900);
    std::unique_ptr<QQuickItem> page(flow.makeRootView(engine));
    if (!page) {
        state.SkipWithError("the page does not build");
        return;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    window.show();
    QEventLoop loop;
    std::atomic<bool> swapped{false};
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; }, Qt::DirectConnection);
    const auto waitForFrame = [&] {
        QElapsedTimer guard;
        guard.start();
        while (!swapped && guard.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    swapped = false;
    window.requestUpdate();
    waitForFrame();
    auto* picker = page->findChild<VoicePickerButtonModel*>();
    if (!picker) {
        state.SkipWithError("no picker model");
        return;
    }
    for (auto _ : state) {
        swapped = false;
        const std::int64_t start = bench::steadyNowNs();
        picker->clickChip();
        waitForFrame();
        state.SetIterationTime(double(bench::steadyNowNs() - start) / 1e9);
        picker->dismiss();
        swapped = false;
        waitForFrame();
    }
}
BENCHMARK(BM_VoicePickerOpenToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PreviewToFirstSample(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    Platform::ServiceFakes::VoiceSampleServerFake server;
    const QByteArray sample = Platform::ServiceFakes::VoiceSampleServerFake::espeakSample(
        QStringLiteral("Hello, this is how I sound."), Platform::ServiceFakes::VoiceSampleServerFake::Encoding::mp3);
    if (sample.isEmpty()) {
        state.SkipWithError("espeak-ng or the MP3 encoder is missing");
        return;
    }
    server.addSample(QStringLiteral("ava.mp3"), sample);
    QProcess monitor;
    monitor.start(QStringLiteral("parec"),
                  {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                   QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"), QStringLiteral("--rate=22050"),
                   QStringLiteral("--latency-msec=5")});
    if (!monitor.waitForStarted(3000)) {
        state.SkipWithError("no parec: run on the headless desktop");
        return;
    }
    std::this_thread::sleep_for(1s);
    VoicePreviewPlayer player;
    std::vector<double> times;
    for (auto _ : state) {
        monitor.readAllStandardOutput();
        const std::int64_t start = bench::steadyNowNs();
        player.play(QStringLiteral("ava"), server.sampleUrl(QStringLiteral("ava.mp3")), 1.0F);
        std::int64_t heard = 0;
        QElapsedTimer guard;
        guard.start();
        while (heard == 0 && guard.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            monitor.waitForReadyRead(1);
            const QByteArray bytes = monitor.readAllStandardOutput();
            const auto* samples = reinterpret_cast<const float*>(bytes.constData());
            for (qsizetype i = 0; i < bytes.size() / qsizetype(sizeof(float)); ++i) {
                if (std::abs(samples[i]) > 0.02F) {
                    heard = bench::steadyNowNs();
                    break;
                }
            }
        }
        const double seconds = double((heard ? heard : bench::steadyNowNs()) - start) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000.0);
        if (!heard)
            state.SkipWithError("nothing was heard");
        player.stop();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    monitor.terminate();
    monitor.waitForFinished(3000);
    std::sort(times.begin(), times.end());
    if (!times.empty())
        state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_PreviewToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
