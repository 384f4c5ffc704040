import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: true
    appTitle: "Article"
    message: "Vorela reads any text on your screen aloud, so you can listen while you do something else."
}
