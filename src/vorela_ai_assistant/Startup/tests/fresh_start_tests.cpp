#include "Startup/fresh_start.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vorela;

namespace {

// A command line as `main` gets it, its strings kept alive beside the array.
struct Arguments
{
    explicit Arguments(std::vector<std::string> words) : strings(std::move(words))
    {
        for (std::string& word : strings)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        count = int(strings.size());
    }
    std::vector<std::string> left() const { return {pointers.begin(), pointers.begin() + count}; }

    std::vector<std::string> strings;
    std::vector<char*> pointers;
    int count = 0;
};

TEST(OnboardingHandOverArgument, EachAnswerComesBackAndNothingElseOfTheCommandLineSeesIt)
{
    for (const std::optional<bool> includesDictation :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        const OnboardingHandOver handOver{includesDictation};
        Arguments arguments({"vorela", onboardingHandOverArgument(handOver).toStdString(), "vorela://open"});
        EXPECT_EQ(takeOnboardingHandOver(arguments.count, arguments.pointers.data()), handOver);
        EXPECT_EQ(arguments.left(), (std::vector<std::string>{"vorela", "vorela://open"}));
        EXPECT_EQ(arguments.pointers[std::size_t(arguments.count)], nullptr);
    }
}

TEST(OnboardingHandOverArgument, AnUnknownAnswerIsTakenOutAndGivesNone)
{
    struct Case
    {
        std::vector<std::string> words;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases{
        {{"vorela", "--after-onboarding=everything"}, {"vorela"}},
        {{"vorela", "--after-onboarding="}, {"vorela"}},
        {{"vorela", "--help"}, {"vorela", "--help"}},
        {{"vorela"}, {"vorela"}},
    };
    for (const Case& c : cases) {
        Arguments arguments(c.words);
        EXPECT_EQ(takeOnboardingHandOver(arguments.count, arguments.pointers.data()), std::nullopt) << c.words.back();
        EXPECT_EQ(arguments.left(), c.left);
    }
}

TEST(FreshStartTest, AProgramThatCannotRunIsNotRequested)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plain = folder.filePath(QStringLiteral("plain"));
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& program : {plain, folder.filePath(QStringLiteral("missing")), folder.path()})
        EXPECT_FALSE(FreshStart::request(program, {QStringLiteral("vorela")})) << program.toStdString();
    EXPECT_FALSE(FreshStart::requested());
    EXPECT_EQ(FreshStart::runIfRequested(), QString());
}

// The next image starts as a launch would: with the standard streams, no other descriptor of
// this one (a kept listening socket would answer for an instance that is gone) and no signal
// blocked. Each program exits 0 only when its part holds (the shell empties its mask itself, so
// the mask is read by the first program).
TEST(FreshStartDeathTest, TheProgramRunsInPlaceWithNoDescriptorAndNoSignalMaskOfThisImageUnlessAQuitCame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto runInPlace = [](const QString& program, QStringList arguments) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            ::_exit(5);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        arguments.replaceInStrings(QStringLiteral("<descriptor>"), QString::number(pipeEnds[0]));
        if (!FreshStart::request(program, arguments))
            ::_exit(6);
        FreshStart::runIfRequested();
        ::_exit(7);
    };
    EXPECT_EXIT(runInPlace(QStringLiteral("/bin/sh"),
                           {QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("[ ! -e /proc/self/fd/\"$1\" ] || exit 3"), QStringLiteral("sh"),
                            QStringLiteral("<descriptor>")}),
                ::testing::ExitedWithCode(0), "");
    // A quit asked for after the request ends the process: the program does not run.
    EXPECT_EXIT(
        {
            if (!FreshStart::request(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 3")}))
                ::_exit(6);
            FreshStart::cancel();
            ::_exit(FreshStart::runIfRequested().isEmpty() && !FreshStart::requested() ? 0 : 8);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runInPlace(QStringLiteral("/bin/grep"),
                           {QStringLiteral("grep"), QStringLiteral("-Eq"), QStringLiteral("^SigBlk:[[:space:]]+0+$"),
                            QStringLiteral("/proc/self/status")}),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
