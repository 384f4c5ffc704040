import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Mail"
    message: "Vorela writes what you say into the text box you are in, in any application."
}
