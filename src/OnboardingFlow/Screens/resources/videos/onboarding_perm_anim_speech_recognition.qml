import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Notes"
    message: "Speech is recognised on this computer, even without a connection."
}
