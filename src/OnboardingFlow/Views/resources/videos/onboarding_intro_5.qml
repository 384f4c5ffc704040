import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Document"
    message: "Hold the shortcut, speak naturally and your words appear in any text field."
}
