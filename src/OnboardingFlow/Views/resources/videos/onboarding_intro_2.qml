import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Notes"
    message: "Meeting moved to Thursday at ten, bring the final numbers and the slides."
}
