#pragma once

// The onboarding's hand-over as a fresh start of the same process. What the flow and its
// practices loaded (a GL context and its driver, the recognizers' libraries, the heap their
// pictures and models left) cannot be given back by the process that holds them; a tray program
// that sits beside the user's work all day should not carry it. So at the end of a full
// onboarding the application quits as at any quit (every plug-in stopped, every store written),
// then runs its own program again in place (`execv`: the same process id, standard streams and
// terminal), told by one argument what the flow's answers were. See Startup/README.md.

#include <QString>
#include <QStringList>

#include <optional>

namespace vorela {

// What a completed full onboarding hands the start that follows it.
struct OnboardingHandOver
{
    // Whether its answers chose dictation; none without answers.
    std::optional<bool> includesDictation;
    bool operator==(const OnboardingHandOver&) const = default;
};

// "--after-onboarding=dictation", "=listening" or "=unanswered".
QString onboardingHandOverArgument(const OnboardingHandOver& handOver);
// The hand-over argument taken out of `argv` (nothing else of the application sees it), when it
// is there and well formed. One with another value is taken out too and gives none.
std::optional<OnboardingHandOver> takeOnboardingHandOver(int& argc, char** argv);

namespace FreshStart {

// The options this launch runs with (not its links), which a fresh start is given again.
void keepRunOptions(QStringList options);
QStringList runOptions();

// What the image before this one handed over, as `main` took it from the command line.
void arrivedWith(std::optional<OnboardingHandOver> handOver);
std::optional<OnboardingHandOver> handedOver();

// Marks this process to run `program` with `arguments` (the first is what the program sees as
// its name) once the application has ended. False, nothing marked, when `program` cannot be run.
bool request(const QString& program, const QStringList& arguments);
bool requested();
// A quit asked for meanwhile (a signal, the session's end) ends the process for good.
void cancel();

// After the application's objects are gone: every descriptor but the standard streams closed at
// the exec, the signal mask emptied, and the program run in this process's place. Returns only
// when nothing was requested (an empty text) or the exec failed (why).
QString runIfRequested();

} // namespace FreshStart

} // namespace vorela
