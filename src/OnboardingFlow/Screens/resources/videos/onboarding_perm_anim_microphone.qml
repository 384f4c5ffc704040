import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Notes"
    message: "Hold the shortcut, speak, and your words appear as you say them."
}
