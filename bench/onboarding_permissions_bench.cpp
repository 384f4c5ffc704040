// The permissions step's status poll tick on the main thread: the cached statuses read and
// applied, steady (nothing changed) and with the microphone coming and going every tick (a
// result event, the cards recomputed by their observer); and what the speech recognition read
// adds to a tick on this desktop, the installed speech model's files looked up.
#include "OnboardingFlow/Screens/permissions_step.h"
#include "OnboardingFlow/testing/permission_fakes.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"

#include "Platform/SpeechRecognition/speech_recognizer.h"

#include "Foundation/fake_clock.h"

#include <QObject>

#include <benchmark/benchmark.h>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;

struct Step
{
    fdn::FakeClock clock;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::unique_ptr<OnboardingPermissionsNodeViewModel> model;
    int cardReads = 0;

    Step()
    {
        OnboardingPermissionsServices services = grantedDesktop(clock);
        microphone->status = PermissionAuthorization::authorized;
        services.microphone = microphone;
        auto trust = std::make_shared<FakeAccessibilityPermitting>();
        trust->granted = true;
        OnboardingPermissionsNodeViewModel::Inputs inputs;
        inputs.selectedUseCases = {QStringLiteral("dictate")};
        inputs.analytics = {std::make_shared<RecordingAnalyticsService>(),
                            QStringLiteral("permissions"),
                            QStringLiteral("permissions"),
                            {}};
        inputs.accessibilityPermitting = trust;
        inputs.services = services;
        inputs.clock = &clock;
        model = std::make_unique<OnboardingPermissionsNodeViewModel>(std::move(inputs));
        // The screen reads its cards again on every change, as the view does.
        QObject::connect(model.get(), &OnboardingPermissionsNodeViewModel::stateChanged, model.get(),
                         [this] { cardReads += static_cast<int>(model->cards().size()); });
    }
};

void BM_PermissionsPollTickSteady(benchmark::State& state)
{
    Step step;
    for (auto _ : state)
        step.model->refreshStatuses();
    benchmark::DoNotOptimize(step.cardReads);
}
BENCHMARK(BM_PermissionsPollTickSteady);

void BM_PermissionsPollTickMicrophoneChanging(benchmark::State& state)
{
    Step step;
    bool present = true;
    for (auto _ : state) {
        present = !present;
        step.microphone->status = present ? PermissionAuthorization::authorized : PermissionAuthorization::denied;
        step.model->refreshStatuses();
    }
    benchmark::DoNotOptimize(step.cardReads);
}
BENCHMARK(BM_PermissionsPollTickMicrophoneChanging);

void BM_SpeechModelLookup(benchmark::State& state)
{
    const auto model = Platform::SpeechRecognition::PocketSphinxModel::installedUsEnglish();
    bool installed = false;
    for (auto _ : state)
        installed = model.missingPart().isEmpty();
    benchmark::DoNotOptimize(installed);
    state.SetLabel(installed ? "installed" : "missing");
}
BENCHMARK(BM_SpeechModelLookup);

} // namespace
