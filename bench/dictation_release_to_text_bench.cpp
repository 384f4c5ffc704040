// Timed on scripts/headless-desktop: fn (Right Control) held through XTest over a focused field
// while a flite sentence plays into a microphone of its own, then released; from the release to
// the field's report of its new text, both on this process's monotonic clock, through the real
// executable signed in at the loopback identity stand-in. Rows: a GTK3 entry and a Chromium
// textarea over the voice-typing stand-in, which answers each finish after a scripted 300 ms (the
// transcription round trip, finish sent to final received, is read from each session's own log
// afterwards); and a GTK3 entry with the network down (the executable in a network namespace of
// its own), where the on-device recogniser hears a sentence of about 3 s (its share, the last chunk
// handed to it to its text, is read from the session logs likewise). Beside that row, the
// same road on bare tools: parec records the microphone while the sentence plays, and at the
// release (the recording's end) the PocketSphinx library decodes it as one utterance on the same
// model and settings, the text typed through XTest into the same GTK3 entry. Reports the median,
// p95 and max in ms. A row of its own user reads the program's memory and threads every 5 s for
// 90 s after an on-device dictation with polish on (the features kept from a connected start:
// inside `scripts/headless-desktop --own-network`, the flag stand-in's port being the
// configuration's). Two rows of a quiet minute (-46 dBFS) over the stand-in that recognises it as
// it arrives: with its final, and without (the text from the device's replay of the recording,
// the final's wait and the replay read from the session logs). On the Wayland desktops (scripts/bench runs this program
// on each) the first row's road: on KDE Ctrl+Alt+Space held through the RemoteDesktop portal over a GTK3 entry, on
// GNOME and sway the bound "vorela --action dictate-toggle" run to start and to stop.
#include "flag_service.h"
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/dictation_desktop.h"
#include "vorela_ai_assistant/app/tests/wayland_desktop.h"

#include "Dictation/Recognition/OnDeviceSTT/tests/on_device_stt_test_support.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros would break the Qt headers.
#include "process_status.h"
#include "x11_windows.h"

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

using bench::signedInUser;

// The time of a session log line "[2026-01-02T03:04:05.678Z] [STT] message | ...", in ms since
// the epoch; none when the line is not that message's.
std::optional<qint64> loggedAt(const QString& line, const QString& message)
{
    if (!line.startsWith(u'[') || !line.contains(QStringLiteral("] ") + message))
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(line.mid(1, line.indexOf(u']') - 1), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch();
}

// For each session under `dataHome` logged since `since`: from the last log line `from` to the
// last `to` after it, in ms.
std::vector<double> loggedSpansMs(const QString& dataHome, const QDateTime& since, const QString& from,
                                  const QString& to)
{
    std::vector<double> spans;
    QDirIterator files(dataHome, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.contains(QStringLiteral("/DictationLogs/sessions/")) || files.fileInfo().lastModified() < since)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        std::optional<qint64> began;
        std::optional<qint64> ended;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (const auto at = loggedAt(line, from))
                began = at;
            else if (const auto done = loggedAt(line, to); done && began)
                ended = done;
        }
        if (began && ended)
            spans.push_back(double(*ended - *began));
    }
    return spans;
}

// `name`_median_ms and `name`_p95_ms of `spans`, when there are any.
void reportSpans(benchmark::State& state, const std::string& name, const std::vector<double>& spans)
{
    if (spans.empty())
        return;
    state.counters[name + "_median_ms"] = bench::percentile(spans, 0.5);
    state.counters[name + "_p95_ms"] = bench::percentile(spans, 0.95);
}

// The field's text once it has changed from `before` and then stayed unchanged for 300 ms; should
// the text come in steps, the last step counts (its time is the field's changedAtMs()).
QString waitForSettledChange(WatchedField& field, const QString& before, std::chrono::seconds within = 30s)
{
    fdn::testing::eventually([&] { return field.text() != before; }, within);
    fdn::testing::eventually(
        [&] {
        field.text();
        return field.nowMs() - field.changedAtMs() >= 300;
        },
        5s);
    return field.text();
}

struct Route
{
    QString sentence;
    // The stand-in's transcript, which the field must end with; empty offline, where the
    // recogniser's own words count.
    QString transcript;
    QStringList launcher;
    // Each dictation after this long with the main window closed (closed before the first): what
    // the first use after a quiet spell pays, the program's code handed back meanwhile.
    std::chrono::seconds quiet{0};
    // The program's resident memory after its first minute with the window closed, and a minute
    // after the run's dictations: what an on-device recogniser leaves behind in the program itself.
    bool residentAfterAMinute = false;
    // As above, but read every 5 s for this long after each dictation, threads too.
    std::chrono::seconds sampledAfter{0};
    // A row's own user; the process's shared one otherwise.
    const SignedInUser* user = nullptr;
    // The features fetched from the flag stand-in by an earlier connected start and kept in the
    // user's cache (polish on), as a user's program meets a start without a network.
    bool featuresKeptFromOnline = false;
    // The stand-in answers with what this process's own PocketSphinx decoder hears in the speech
    // as it arrives (as scripts/run's stand-in does), not with `transcript`; the field must then
    // hold most of the sentence's words.
    bool recognized = false;
    // The speech played at this mean-square level (a quiet microphone); as flite makes it if unset.
    std::optional<double> levelDBFS{};
    // The stand-in never sends the final (its partials come as it hears the speech): the text is
    // what the device hears in the recording after the final's wait.
    bool finalMissing = false;
};

using vorela::on_device_testing::matchedWords;
using vorela::on_device_testing::wordsOf;

// `utterance`'s file again at `dbfs` (sox), in `folder`; empty when sox fails.
QString atLevel(const vorela::dictation_testing::TestUtterance& utterance, double dbfs, const QString& folder)
{
    double sum = 0;
    for (const float sample : utterance.samples)
        sum += double(sample) * double(sample);
    const double rms = std::sqrt(sum / double(std::max<std::size_t>(1, utterance.samples.size())));
    const QString path = folder + QStringLiteral("/at-level.wav");
    const double factor = std::pow(10.0, dbfs / 20.0) / std::max(rms, 1e-9);
    const int exit = QProcess::execute(
        QStringLiteral("sox"), {QStringLiteral("-v"), QString::number(factor, 'f', 6), utterance.wavPath, path});
    return exit == 0 ? path : QString();
}

// What the row's desktop gives: the field started, the focus back on it, the dictation keys.
struct Session
{
    // XDG_CURRENT_DESKTOP of the Wayland desktop the row runs on; empty on X11.
    QString desktop;
    std::function<bool()> startField;
    std::function<bool()> focusField;
    std::function<void()> holdKeys;
    std::function<void()> releaseKeys;
    // Where no shortcut processor listens (no global shortcuts portal), the start's end instead.
    bool withoutShortcuts = false;
};

// On X11: fn (Right Control) through XTest, the focus given by the window manager.
Session x11Session(WatchedField& field, std::function<bool()> startField)
{
    auto keys = std::make_shared<DictationKeys>();
    return {{},
            std::move(startField),
            [&field] { return focusWindow(field.window()); },
            [keys] { keys->holdFn(); },
            [keys] { keys->releaseFn(); }};
}

QString currentDesktop()
{
    return inWaylandDesktop() ? qEnvironmentVariable("XDG_CURRENT_DESKTOP") : QString();
}

// The key the user bound to "vorela --action dictate-toggle" where the desktop binds it (GNOME,
// sway): the command, run to its end.
void toggleDictation()
{
    QProcess command;
    command.setProcessEnvironment(applicationEnvironment(signedInUser()));
    command.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), QStringLiteral("dictate-toggle")});
    command.waitForFinished(10000);
}

// What the program holds at one moment.
struct Footprint
{
    double megabytes = 0;
    int threads = 0;
    // The model runtime's library, resident.
    double runtimeMb = 0;
};

Footprint footprintOf(qint64 pid)
{
    return {processStatusMegabytes(pid), processThreadCount(pid), mappedResidentMegabytes(pid, "libonnxruntime")};
}

// The program's footprint every 5 s after each dictation, against its idle one: the most it held
// at each mark over the run's dictations.
class HeldOverTime
{
public:
    static constexpr std::chrono::seconds step{5};
    // The marks reported, and from which on the goal holds.
    static constexpr std::array<int, 3> marks{30, 60, 90};

    // From now (the text has arrived) for `span`.
    void sample(qint64 pid, const Footprint& idle, std::chrono::seconds span)
    {
        QElapsedTimer since;
        since.start();
        const bool printing = qEnvironmentVariableIsSet("VORELA_BENCH_THREAD_NAMES");
        for (auto at = step; at <= span; at += step) {
            settle(std::max(0ms, std::chrono::milliseconds(at) - std::chrono::milliseconds(since.elapsed())));
            const Footprint now = footprintOf(pid);
            Footprint& worst = m_worst[int(at.count())];
            worst.megabytes = std::max(worst.megabytes, now.megabytes - idle.megabytes);
            worst.threads = std::max(worst.threads, now.threads - idle.threads);
            worst.runtimeMb = std::max(worst.runtimeMb, now.runtimeMb);
            if (at.count() >= marks.front())
                m_worstFromFirstMark = std::max(m_worstFromFirstMark, now.megabytes - idle.megabytes);
            if (printing) {
                std::fprintf(stderr, "%llds: %.1f MB (held %.1f), %d threads, runtime %.1f MB\n",
                             static_cast<long long>(at.count()), now.megabytes, now.megabytes - idle.megabytes,
                             now.threads, now.runtimeMb);
                printThreadNames(pid, "now");
            }
        }
    }

    void report(benchmark::State& state, const Footprint& idle) const
    {
        state.counters["idle_mb"] = idle.megabytes;
        state.counters["idle_threads"] = idle.threads;
        state.counters["idle_runtime_mb"] = idle.runtimeMb;
        for (const int mark : marks) {
            const auto found = m_worst.find(mark);
            if (found == m_worst.end())
                continue;
            const std::string at = std::to_string(mark) + "s";
            state.counters["held_" + at + "_mb"] = found->second.megabytes;
            state.counters["added_threads_" + at] = found->second.threads;
            state.counters["runtime_" + at + "_mb"] = found->second.runtimeMb;
        }
        state.counters["held_from_30s_max_mb"] = m_worstFromFirstMark;
        state.counters["goal_held_mb"] = 20;
    }

private:
    std::map<int, Footprint> m_worst;
    double m_worstFromFirstMark = 0;
};

// Starts the program once with a network and the flag stand-in, until it has kept the features
// it fetched in the user's cache; then ends it. False when that did not happen.
bool keepFeaturesFetchedOnline(const SignedInUser& user)
{
    const bench::ReachableFlagService flags;
    if (!flags.reachable())
        return false;
    const QString kept = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CACHE_HOME"))
        + QStringLiteral("/com.vorela.ai-assistant/GrowthBook/features.json");
    Application online;
    const bool fetched = online.start(applicationEnvironment(user)) && online.waitUntilReady()
        && fdn::testing::eventually([&] { return QFileInfo::exists(kept); }, 20s);
    return online.quit() && fetched;
}

void measure(benchmark::State& state, WatchedField& field, const Session& session, const Route& route)
{
    if (currentDesktop() != session.desktop) {
        state.SkipWithError(session.desktop.isEmpty()
                                ? "an X11 row: on a Wayland desktop only its own row runs"
                                : "a row of another desktop: scripts/bench runs each inside its own headless desktop");
        return;
    }
    const SignedInUser& user = route.user ? *route.user : signedInUser();
    if (!user.stored() || !Platform::Accessibility::testing::setAccessibilityEnabled(true)) {
        state.SkipWithError("no signed-in user or accessibility bus: run inside scripts/headless-desktop");
        return;
    }
    Desktop desktop;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    QString problem;
    const auto utterance = vorela::dictation_testing::makeUtterance(route.sentence, speech.path(), &problem);
    if ((session.desktop.isEmpty() && !desktop.start()) || !microphone.start().isEmpty() || !utterance) {
        state.SkipWithError("the desktop, the microphone or the speech did not start");
        return;
    }
    if (route.featuresKeptFromOnline && !keepFeaturesFetchedOnline(user)) {
        state.SkipWithError("the features were not fetched: run inside scripts/headless-desktop --own-network");
        return;
    }
    const QString speechFile = route.levelDBFS ? atLevel(*utterance, *route.levelDBFS, speech.path())
                                               : utterance->wavPath;
    if (speechFile.isEmpty()) {
        state.SkipWithError("sox did not make the quiet speech");
        return;
    }
    Platform::ServiceFakes::VoiceTypingServiceFake standIn([](const QString& token) { return !token.isEmpty(); });
    if (route.recognized) {
        auto recognizer = Platform::SpeechRecognition::makePocketSphinxRecognizer(
            Platform::SpeechRecognition::PocketSphinxModel::installedUsEnglish());
        // Loaded before the runs, as the service's recogniser is.
        fdn::testing::runTask(recognizer->prepare(), {30s});
        if (!Platform::SpeechRecognition::holdsLoadedDecoder(*recognizer)) {
            state.SkipWithError("the stand-in's PocketSphinx decoder did not load");
            return;
        }
        standIn.recognizeFinalWith(recognizer);
        if (route.finalMissing)
            standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::missing);
    } else {
        standIn.setFinalText(route.transcript);
        standIn.setFinalDelay(300ms);
    }
    const QDateTime began = QDateTime::currentDateTimeUtc();
    Application vorela;
    QProcessEnvironment environment = applicationEnvironment(user);
    environment.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
    const auto ready = [&] {
        if (!session.withoutShortcuts)
            return vorela.waitUntilReady();
        return fdn::testing::eventually([&] { return vorela.ownLogs().contains("Delayed initialization completed"); },
                                        30s);
    };
    if (!session.startField() || !vorela.start(environment, route.launcher) || !ready() || !session.focusField()) {
        state.SkipWithError("the field or the executable did not start");
        return;
    }
    // Of the three polish flags the rail's alone logs its value.
    if (route.featuresKeptFromOnline
        && !fdn::testing::eventually(
            [&] { return vorela.ownLogs().contains("Grammar polish ambient rail flag changed: enabled=true"); }, 10s)) {
        state.SkipWithError("polish did not come on from the kept features");
        return;
    }
    const bool sampled = route.sampledAfter.count() > 0;
    if (route.quiet.count() > 0 || route.residentAfterAMinute || sampled) {
        // The window shows after ready.
        settle(3s);
        if (!bench::closeMainWindow()) {
            state.SkipWithError("no main window to close");
            return;
        }
    }
    double idleMb = 0;
    Footprint idle;
    if (route.residentAfterAMinute || sampled) {
        settle(60s);
        idle = footprintOf(vorela.processId());
        if (qEnvironmentVariableIsSet("VORELA_BENCH_THREAD_NAMES"))
            printThreadNames(vorela.processId(), "idle");
        idleMb = idle.megabytes;
        session.focusField();
    }
    HeldOverTime held;
    std::vector<double> samples;
    std::vector<double> typedWords;
    std::vector<double> matchedShare;
    for (auto _ : state) {
        if (route.quiet.count() > 0) {
            settle(route.quiet);
            session.focusField();
        }
        const QString before = field.text();
        session.holdKeys();
        settle(400ms);
        if (!microphone.startSpeaking(speechFile)
            || !microphone.waitUntilSpoken(std::chrono::milliseconds(qint64(utterance->seconds() * 1000)) + 20s)) {
            state.SkipWithError("the speech did not play");
            break;
        }
        settle(300ms);
        // Stamped before: a desktop's command takes its own start-up, which the user waits for too.
        const qint64 released = field.nowMs();
        session.releaseKeys();
        const QString after = waitForSettledChange(field, before, route.finalMissing ? 120s : 30s);
        if (after == before || (!route.transcript.isEmpty() && !after.endsWith(route.transcript))) {
            std::fprintf(stderr, "run %zu: the field went from \"%s\" to \"%s\"\n%s\n", samples.size() + 1,
                         qPrintable(before), qPrintable(after), vorela.ownLogs().right(6000).constData());
            state.SkipWithError("the transcript did not arrive");
            break;
        }
        if (route.recognized) {
            // Typed whole: the decoder mishears about one word in four, but none may be lost.
            const QString typed = after.mid(before.size());
            const int spoken = int(wordsOf(route.sentence).size());
            typedWords.push_back(double(wordsOf(typed).size()));
            matchedShare.push_back(double(matchedWords(route.sentence, typed)) / spoken);
            if (typedWords.back() < 0.75 * spoken) {
                std::fprintf(stderr, "run %zu: %d of %d words typed: \"%s\"\n%s\n", samples.size() + 1,
                             int(typedWords.back()), spoken, qPrintable(typed),
                             vorela.ownLogs().right(6000).constData());
                state.SkipWithError("the dictation was not typed whole");
                break;
            }
        }
        const double ms = double(field.changedAtMs() - released);
        samples.push_back(ms);
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
        if (sampled)
            held.sample(vorela.processId(), idle, route.sampledAfter);
        else
            settle(1200ms);
    }
    if (sampled && !samples.empty())
        held.report(state, idle);
    if (route.residentAfterAMinute && !samples.empty()) {
        settle(60s);
        const double afterMb = processStatusMegabytes(vorela.processId());
        state.counters["idle_mb"] = idleMb;
        state.counters["after_60s_mb"] = afterMb;
        state.counters["held_mb"] = afterMb - idleMb;
        state.counters["goal_held_mb"] = 20;
    }
    vorela.quit();
    bench::report(state, samples);
    state.counters["sentence_s"] = utterance->seconds();
    if (!typedWords.empty()) {
        state.counters["words_spoken"] = double(wordsOf(route.sentence).size());
        state.counters["words_typed_min"] = *std::min_element(typedWords.begin(), typedWords.end());
        state.counters["words_heard_right_median"] = bench::percentile(matchedShare, 0.5);
    }
    if (route.finalMissing) {
        // The final's wait, then the replay on the device (its budget is 30 s).
        reportSpans(
            state, "final_wait",
            loggedSpansMs(vorela.dataHome(), began, QStringLiteral("STTSessionService.finish called"),
                          QStringLiteral("Final transcription missing - replaying the recording on the device")));
        reportSpans(state, "device_replay",
                    loggedSpansMs(vorela.dataHome(), began,
                                  QStringLiteral("Final transcription missing - replaying the recording on the device"),
                                  QStringLiteral("Offline fallback result")));
        state.counters["replay_budget_ms"] = 30000;
    } else if (route.recognized) {
        reportSpans(state, "round_trip",
                    loggedSpansMs(vorela.dataHome(), began, QStringLiteral("STTSessionService.finish called"),
                                  QStringLiteral("Session finished")));
    } else if (!route.transcript.isEmpty()) {
        // The transcription round trip: the finish handed to the speech service (its last chunk
        // sent before) to the final transcript received.
        const std::vector<double> trips = loggedSpansMs(vorela.dataHome(), began,
                                                        QStringLiteral("STTSessionService.finish called"),
                                                        QStringLiteral("Session finished"));
        reportSpans(state, "round_trip", trips);
        if (!trips.empty())
            state.counters["goal_ms"] = 1.5 * bench::percentile(trips, 0.5) + 100;
    } else {
        // The recogniser's share after the release: the last chunk handed to it to its text.
        const std::vector<double> decodes = loggedSpansMs(vorela.dataHome(), began,
                                                          QStringLiteral("processFinalChunk dispatched"),
                                                          QStringLiteral("processFinalChunk sent inline"));
        reportSpans(state, "decode", decodes);
    }
}

const Route cloud{QStringLiteral("please call stella"), QStringLiteral("Please call Stella."), {}};

void BM_ReleaseToText(benchmark::State& state)
{
    DictationTarget field;
    measure(state, field, x11Session(field, [&] { return field.start(); }), cloud);
}
BENCHMARK(BM_ReleaseToText)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first row's road, each dictation a minute after the last (past the voice-activity model's
// idle end and the code's release 30 s after it).
void BM_ReleaseToTextAfterAQuietMinute(benchmark::State& state)
{
    DictationTarget field;
    Route quiet = cloud;
    quiet.quiet = std::chrono::seconds(65);
    measure(state, field, x11Session(field, [&] { return field.start(); }), quiet);
}
BENCHMARK(BM_ReleaseToTextAfterAQuietMinute)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first row's road on the Wayland desktop: the dictation chord through the desktop's portals.
void BM_ReleaseToTextOnWayland(benchmark::State& state)
{
    WaylandSeat seat;
    WaylandField field(seat);
    // The field shows once the executable's own window has: a Wayland client cannot take the
    // focus back.
    const Session session{QStringLiteral("KDE"), [&] { return seat.start().isEmpty(); },
                          [&] {
        return field.start(QStringLiteral("Dictation target"),
                           {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")});
                          },
                          [&] { seat.holdChord(WaylandChord::dictate); },
                          [&] { seat.releaseChord(WaylandChord::dictate); }};
    measure(state, field, session, cloud);
}
BENCHMARK(BM_ReleaseToTextOnWayland)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same road on GNOME and sway, which give no global shortcuts: the bound command starts and
// stops the dictation. `startSeat` readies the desktop's input; with `afterMainWindow` the field
// maps once the program's main window shows (GNOME focuses the window mapped last).
void measureThroughTheCommand(benchmark::State& state, const QString& desktop, WaylandSeat& seat,
                              std::function<bool()> startSeat, bool afterMainWindow)
{
    WaylandField field(seat);
    const Session session{desktop,
                          std::move(startSeat),
                          [&] {
        if (afterMainWindow)
            fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela")); }, 10s);
        return field.start(QStringLiteral("Dictation target"),
                           {QStringLiteral("--text"), QString(), QStringLiteral("--caret"), QStringLiteral("0")});
                          },
                          toggleDictation,
                          toggleDictation,
                          true};
    measure(state, field, session, cloud);
}

// GNOME gives a new window the focus only once some input came.
void BM_ReleaseToTextOnGnome(benchmark::State& state)
{
    WaylandSeat seat;
    MutterKeys keys;
    measureThroughTheCommand(
        state, QStringLiteral("GNOME"), seat, [&] { return seat.startWithoutKeys().isEmpty() && keys.start(); }, true);
}
BENCHMARK(BM_ReleaseToTextOnGnome)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseToTextOnSway(benchmark::State& state)
{
    WaylandSeat seat;
    measureThroughTheCommand(
        state, QStringLiteral("sway"), seat, [&] { return seat.startWithoutKeys().isEmpty(); }, false);
}
BENCHMARK(BM_ReleaseToTextOnSway)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseToTextChromium(benchmark::State& state)
{
    ChromiumTextArea field;
    measure(state, field, x11Session(field, [&] { return field.start(); }), cloud);
}
BENCHMARK(BM_ReleaseToTextChromium)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReleaseToTextOffline(benchmark::State& state)
{
    DictationTarget field;
    measure(state, field, x11Session(field, [&] { return field.start(); }),
            Route{QStringLiteral("open the door and close the window then turn off the light"),
                  {},
                  {QStringLiteral("unshare"), QStringLiteral("-cn")}});
}
BENCHMARK(BM_ReleaseToTextOffline)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// A minute of sentences, as flite says them.
QString quietMinute()
{
    QStringList sentences;
    for (int round = 0; round < 6; ++round) {
        sentences << QStringLiteral("please send the quarterly report to the whole team before friday.")
                  << QStringLiteral("the weather will be sunny with a light wind in the afternoon.")
                  << QStringLiteral("we should meet again next week to talk about the new project.");
    }
    return sentences.join(u' ');
}

// A minute of speech from a quiet microphone (-46 dBFS, under the on-device replay's -45 dBFS
// floor) over the stand-in that hears it as it arrives: release → the whole minute typed. A user
// and folders of the row's own.
void BM_ReleaseToTextQuietMinute(benchmark::State& state)
{
    const bench::RowUser user;
    DictationTarget field;
    Route quiet{quietMinute(), {}, {}};
    quiet.recognized = true;
    quiet.levelDBFS = -46.0;
    quiet.user = &user.user();
    measure(state, field, x11Session(field, [&] { return field.start(); }), quiet);
}
BENCHMARK(BM_ReleaseToTextQuietMinute)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The quiet minute when the stand-in's final never comes: release → the whole minute typed from
// the device's replay of the recording. A user and folders of the row's own.
void BM_ReleaseToTextQuietMinuteWithoutTheFinal(benchmark::State& state)
{
    const bench::RowUser user;
    DictationTarget field;
    Route quiet{quietMinute(), {}, {}};
    quiet.recognized = true;
    quiet.finalMissing = true;
    quiet.levelDBFS = -46.0;
    quiet.user = &user.user();
    measure(state, field, x11Session(field, [&] { return field.start(); }), quiet);
}
BENCHMARK(BM_ReleaseToTextQuietMinuteWithoutTheFinal)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The offline road's dictations with the window closed, then a quiet minute: the memory the
// recogniser holds in the program once it is released.
void BM_OfflineDictationThenAQuietMinute(benchmark::State& state)
{
    DictationTarget field;
    Route offline{QStringLiteral("open the door and close the window then turn off the light"),
                  {},
                  {QStringLiteral("unshare"), QStringLiteral("-cn")}};
    offline.residentAfterAMinute = true;
    measure(state, field, x11Session(field, [&] { return field.start(); }), offline);
}
BENCHMARK(BM_OfflineDictationThenAQuietMinute)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One on-device dictation in the program with polish on, the window closed, then its memory and
// threads every 5 s for 90 s against the idle figure read before: what it keeps of the dictation
// once its work is done. A user and folders of the row's own.
void BM_OfflineDictationFootprintOverTime(benchmark::State& state)
{
    const bench::RowUser user;
    DictationTarget field;
    Route offline{QStringLiteral("open the door and close the window then turn off the light"),
                  {},
                  {QStringLiteral("unshare"), QStringLiteral("-cn")}};
    offline.sampledAfter = std::chrono::seconds(90);
    offline.user = &user.user();
    offline.featuresKeptFromOnline = true;
    measure(state, field, x11Session(field, [&] { return field.start(); }), offline);
}
BENCHMARK(BM_OfflineDictationFootprintOverTime)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare road's decoder: the model and settings of our recognizer, loaded once before the runs
// as our dictation's start loads it before the release.
class BareDecoder
{
public:
    BareDecoder()
    {
        const auto model = Platform::SpeechRecognition::PocketSphinxModel::installedUsEnglish();
        if (!model.missingPart().isEmpty())
            return;
        err_set_logfp(nullptr);
        const QByteArray hmm = QFile::encodeName(model.acousticModel);
        const QByteArray lm = QFile::encodeName(model.languageModel);
        const QByteArray dict = QFile::encodeName(model.dictionary);
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        if (!config)
            return;
        m_decoder = ps_init(config);
        cmd_ln_free_r(config);
    }
    ~BareDecoder()
    {
        if (m_decoder)
            ps_free(m_decoder);
    }
    BareDecoder(const BareDecoder&) = delete;
    BareDecoder& operator=(const BareDecoder&) = delete;

    bool loaded() const { return m_decoder != nullptr; }

    // One utterance of the whole recording, started now.
    QByteArray recognize(const QByteArray& pcm)
    {
        if (ps_start_utt(m_decoder) < 0)
            return {};
        ps_process_raw(m_decoder, reinterpret_cast<const std::int16_t*>(pcm.constData()), size_t(pcm.size() / 2), FALSE,
                       FALSE);
        ps_end_utt(m_decoder);
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(m_decoder, &score);
        return QByteArray(hypothesis ? hypothesis : "").simplified();
    }

private:
    ps_decoder_t* m_decoder = nullptr;
};

// Key presses of each letter and space of `text` through XTest, as a typing tool sends them.
bool typeThroughXTest(Display* display, const QByteArray& text)
{
    for (const char c : text) {
        const char name[2] = {c, '\0'};
        const KeySym keysym = c == ' ' ? XK_space : c == '\'' ? XK_apostrophe : XStringToKeysym(name);
        const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (code == 0)
            return false;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    XFlush(display);
    return true;
}

void BM_ReleaseToTextOfflineBareTools(benchmark::State& state)
{
    if (inWaylandDesktop()) {
        state.SkipWithError("an X11 row: on the Wayland desktop only the Wayland row runs");
        return;
    }
    Desktop desktop;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    QString problem;
    const auto utterance = vorela::dictation_testing::makeUtterance(
        QStringLiteral("open the door and close the window then turn off the light"), speech.path(), &problem);
    if (!desktop.start() || !microphone.start().isEmpty() || !utterance) {
        state.SkipWithError("the desktop, the microphone or the speech did not start");
        return;
    }
    BareDecoder decoder;
    Display* display = XOpenDisplay(nullptr);
    DictationTarget field;
    if (!decoder.loaded() || !display || !field.start()) {
        state.SkipWithError("the decoder, the display or the field did not start");
        if (display)
            XCloseDisplay(display);
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const QString before = field.text();
        QProcess recorder;
        recorder.start(QStringLiteral("parec"),
                       {QStringLiteral("--device=speechmic"), QStringLiteral("--rate=16000"),
                        QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), QStringLiteral("--raw"),
                        QStringLiteral("--latency-msec=20")});
        if (!recorder.waitForStarted(5000)) {
            state.SkipWithError("parec did not start");
            break;
        }
        QByteArray pcm;
        settle(400ms);
        if (!microphone.startSpeaking(utterance->wavPath) || !microphone.waitUntilSpoken(20s)) {
            state.SkipWithError("the speech did not play");
            break;
        }
        settle(300ms);
        const qint64 released = field.nowMs();
        pcm += recorder.readAllStandardOutput();
        recorder.terminate();
        recorder.waitForFinished(2000);
        pcm += recorder.readAllStandardOutput();
        const QByteArray text = decoder.recognize(pcm);
        if (text.isEmpty() || !typeThroughXTest(display, text)) {
            state.SkipWithError("the bare decoder heard nothing it could type");
            break;
        }
        if (waitForSettledChange(field, before) == before) {
            state.SkipWithError("the typed text did not arrive");
            break;
        }
        const double ms = double(field.changedAtMs() - released);
        samples.push_back(ms);
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
        state.counters["recorded_s"] = double(pcm.size()) / 32000;
        settle(1200ms);
    }
    XCloseDisplay(display);
    bench::report(state, samples);
    state.counters["sentence_s"] = utterance->seconds();
}
BENCHMARK(BM_ReleaseToTextOfflineBareTools)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
