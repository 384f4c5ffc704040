// Timed on scripts/headless-desktop: fn (Right Control) held through XTest over a focused GTK3
// field while a flite sentence plays into a microphone of its own, then released; from the
// release to the field's "text" line with the whole transcript, both on this process's monotonic
// clock, through the real executable signed in at the loopback identity stand-in. The
// voice-typing stand-in answers each finish after a scripted 300 ms. Reports the median and p95
// in ms.
#include "signed_in_desktop.h"
#include "vorela_ai_assistant/app/tests/dictation_desktop.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace vorela::e2e;

using bench::signedInUser;

void BM_ReleaseToText(benchmark::State& state)
{
    const SignedInUser& user = signedInUser();
    if (!user.stored() || !Platform::Accessibility::testing::setAccessibilityEnabled(true)) {
        state.SkipWithError("no signed-in user or accessibility bus: run inside scripts/headless-desktop");
        return;
    }
    Desktop desktop;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    QString problem;
    const auto utterance = vorela::dictation_testing::makeUtterance(QStringLiteral("please call stella"), speech.path(),
                                                                    &problem);
    if (!desktop.start() || !microphone.start().isEmpty() || !utterance) {
        state.SkipWithError("the desktop, the microphone or the speech did not start");
        return;
    }
    const QString transcript = QStringLiteral("Please call Stella.");
    Platform::ServiceFakes::VoiceTypingServiceFake standIn([](const QString& token) { return !token.isEmpty(); });
    standIn.setFinalText(transcript);
    standIn.setFinalDelay(300ms);
    DictationTarget field;
    Application vorela;
    QProcessEnvironment environment = applicationEnvironment(user);
    environment.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
    if (!field.start() || !vorela.start(environment) || !vorela.waitUntilReady() || !focusWindow(field.window())) {
        state.SkipWithError("the field or the executable did not start");
        return;
    }
    DictationKeys keys;
    std::vector<double> samples;
    QString expected;
    for (auto _ : state) {
        keys.holdFn();
        settle(400ms);
        if (!microphone.startSpeaking(utterance->wavPath) || !microphone.waitUntilSpoken(20s)) {
            state.SkipWithError("the speech did not play");
            break;
        }
        settle(300ms);
        keys.releaseFn();
        const qint64 released = field.nowMs();
        expected += transcript;
        if (field.waitForText(expected, 20s) != expected) {
            // A separator the insertion adds between dictations counts as the same text.
            expected = field.text();
            if (!expected.endsWith(transcript)) {
                state.SkipWithError("the transcript did not arrive");
                break;
            }
        }
        const double ms = double(field.changedAtMs() - released);
        samples.push_back(ms);
        state.SetIterationTime(std::max(ms, 0.0) / 1000.0);
        settle(1200ms);
    }
    vorela.quit();
    bench::report(state, samples);
}
BENCHMARK(BM_ReleaseToText)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
