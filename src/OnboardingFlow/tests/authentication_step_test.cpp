// The sign-in screen's model on a scripted sign-in service: the form's check, which presses start
// an attempt in each service state, what an attempt reports and finishes with, and a whole
// sign-in through the flow after which the password is in no log, event or stored file.
#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/tests/coordinator_fakes.h"
#include "OnboardingFlow/testing/scripted_authentication_service.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace OnboardingFlow;
using namespace OnboardingFlow::testing;
using Service = ScriptedAuthenticationService;

class AuthenticationStepTest : public ::testing::Test
{
protected:
    std::unique_ptr<OnboardingAuthenticationNodeViewModel> make()
    {
        OnboardingAnalyticsContext context{analytics, QStringLiteral("authentication"),
                                           QStringLiteral("authentication"), [] { return std::optional<QString>(); }};
        return std::make_unique<OnboardingAuthenticationNodeViewModel>(context, service, QPointer<QWindow>(&window),
                                                                       [this](NodeFinishResult result) {
            finishes.push_back(result);
        });
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& event : analytics->events)
            names << event.name;
        return names;
    }
    void succeed(const std::shared_ptr<Service::Attempt>& attempt, bool isNewUser, bool completedBefore)
    {
        attempt->outcome.resolve(OnboardingAuthResult{isNewUser, QStringLiteral("uid-7"), completedBefore});
        fdn::testing::runUntilIdle(clock);
    }
    void fail(const std::shared_ptr<Service::Attempt>& attempt, std::exception_ptr error)
    {
        attempt->outcome.resolve(std::move(error));
        fdn::testing::runUntilIdle(clock);
    }
    // An attempt left waiting holds its coroutine and the coroutine holds the attempt: end them.
    void TearDown() override
    {
        for (const auto& attempt : service->attempts)
            attempt->outcome.resolve(std::make_exception_ptr(fdn::CancellationError()));
        fdn::testing::runUntilIdle(clock);
    }

    fdn::FakeClock clock;
    QWindow window;
    std::shared_ptr<RecordingAnalyticsService> analytics = std::make_shared<RecordingAnalyticsService>();
    std::shared_ptr<Service> service = std::make_shared<Service>();
    std::vector<NodeFinishResult> finishes;
};

TEST(AuthenticationForm, SubmitsAnAddressFoundAnywhereAndAPasswordOfSixCharacters)
{
    const QString six = QStringLiteral("secret");
    struct Case
    {
        QString email;
        QString password;
        bool submittable;
    };
    const Case cases[] = {
        {QStringLiteral("ada@example.io"), QStringLiteral("abcde"), false},
        {QStringLiteral("ada@example.io"), six, true},
        {QStringLiteral("ada@example.c"), six, false},
        {QStringLiteral("ada@example.museum"), six, true},
        {QStringLiteral("ADA@EXAMPLE.ORG"), six, true},
        {QStringLiteral("write to ada@example.org today"), six, true},
        {QStringLiteral("  ada@example.org  "), six, true},
        {QStringLiteral("ada.example.org"), six, false},
        {QString(), six, false},
        // Right-to-left text and combining marks around an address, and none in it.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD ada@example.org"), six, true},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD@\u05D3\u05D5\u05D0\u05E8.\u05D9\u05DD"), six, false},
        // Only plain letters make the address: a combining mark before the @ breaks it.
        {QStringLiteral("e\u0301e\u0301@example.org"), six, false},
        {QStringLiteral("n\u0303 ada@example.org"), six, true},
        // Six emoji are six characters however many UTF-16 units they take; five are not.
        {QStringLiteral("ada@example.org"), QStringLiteral("👍🏽👨‍👩‍👧🇫🇷😀😀😀"), true},
        {QStringLiteral("ada@example.org"), QStringLiteral("👍🏽👨‍👩‍👧🇫🇷😀😀"), false},
        // Flags count once wherever they stand, also several in a row.
        {QStringLiteral("ada@example.org"),
         QStringLiteral("ab\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5"), false},
        {QStringLiteral("ada@example.org"),
         QStringLiteral("abc\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EF\U0001F1F5"), true},
        // Combining marks belong to their letter: "e\u0301" five times is five characters.
        {QStringLiteral("ada@example.org"), QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString() + " / " + c.password.toStdString());
        EXPECT_EQ(isSubmittableSignIn(c.email, c.password), c.submittable);
    }
}

TEST(AuthenticationForm, AHundredThousandCharacterEmailIsCheckedWithoutHanging)
{
    const QString noAddress = QString(100000, QLatin1Char('a'));
    const QString almost = QStringLiteral("a@") + QString(99998, QLatin1Char('b'));
    QString dotted = QStringLiteral("x@");
    while (dotted.size() < 100000)
        dotted += QStringLiteral("a.");
    EXPECT_FALSE(isSubmittableSignIn(noAddress, QStringLiteral("secret")));
    EXPECT_FALSE(isSubmittableSignIn(almost, QStringLiteral("secret")));
    EXPECT_FALSE(isSubmittableSignIn(dotted, QStringLiteral("secret")));
    EXPECT_TRUE(isSubmittableSignIn(noAddress + QStringLiteral(" ada@example.org"), QStringLiteral("secret")));
}

TEST_F(AuthenticationStepTest, EditingClearsTheErrorAndSignalsRealChangesOnly)
{
    auto model = make();
    QSignalSpy errors(model.get(), &OnboardingAuthFormViewModelType::errorMessageChanged);
    QSignalSpy submittable(model.get(), &OnboardingAuthFormViewModelType::canSubmitChanged);
    QSignalSpy emails(model.get(), &OnboardingAuthFormViewModelType::emailChanged);

    model->setErrorMessage(QStringLiteral("Wrong password"));
    model->setEmail(QString());
    EXPECT_TRUE(model->hasError()) << "the same text again is no edit";
    EXPECT_EQ(emails.count(), 0);

    model->setEmail(QStringLiteral("ada@example.org"));
    EXPECT_FALSE(model->hasError());
    model->setErrorMessage(QStringLiteral("Wrong password"));
    model->setPassword(QStringLiteral("secret"));
    EXPECT_FALSE(model->hasError());
    EXPECT_TRUE(model->canSubmit());
    EXPECT_EQ(submittable.count(), 1);
    EXPECT_EQ(errors.count(), 4);

    model->clearError();
    EXPECT_EQ(errors.count(), 4) << "clearing no error tells nobody";
    // An empty description is still an error line.
    model->setErrorMessage(QString(QLatin1String("")));
    EXPECT_TRUE(model->hasError());
}

TEST_F(AuthenticationStepTest, PressesStartAttemptsAsTheServiceStateAllows)
{
    using M = OnboardingAuthInProgressMethod;
    struct Case
    {
        std::optional<M> running;
        bool google;
        bool apple;
        bool email;
    };
    const Case cases[] = {
        {std::nullopt, true, true, true},
        {M::apple, false, true, true},
        {M::google, false, false, false},
        {M::email, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running ? static_cast<int>(*c.running) : -1);
        for (const char* press : {"google", "apple", "email"}) {
            SCOPED_TRACE(press);
            service->attempts.clear();
            analytics->events.clear();
            service->setState({c.running});
            auto model = make();
            model->setEmail(QStringLiteral("ada@example.org"));
            model->setPassword(QStringLiteral("secret"));
            const QString button = QStringLiteral("sign_in_") + QLatin1String(press);
            if (button == u"sign_in_google")
                model->signInWithGoogle();
            else if (button == u"sign_in_apple")
                model->signInWithApple();
            else
                model->submit();
            fdn::testing::runUntilIdle(clock);
            const bool expected = button == u"sign_in_google" ? c.google
                : button == u"sign_in_apple"                  ? c.apple
                                                              : c.email;
            ASSERT_EQ(service->attempts.size(), expected ? 1u : 0u);
            ASSERT_EQ(analytics->events.size(), expected ? 1u : 0u);
            if (expected) {
                EXPECT_EQ(analytics->events[0].properties.value(QStringLiteral("button_name")), button);
            }
            for (const auto& attempt : service->attempts)
                attempt->outcome.resolve(std::make_exception_ptr(fdn::CancellationError()));
            fdn::testing::runUntilIdle(clock);
        }
    }
    service->setState(OnboardingAuthenticationState::idle());
    auto model = make();
    model->setEmail(QStringLiteral("ada@example.org"));
    model->setPassword(QStringLiteral("short"));
    model->submit();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(service->attempts.empty()) << "an invalid form starts nothing";
}

TEST_F(AuthenticationStepTest, ASuccessFinishesWithTheAccountsStatus)
{
    struct Case
    {
        bool isNewUser;
        bool completedBefore;
        OnboardingAuthStatus status;
        const char* result;
    };
    const Case cases[] = {
        {true, false, OnboardingAuthStatus::newUser, "new_user"},
        {false, true, OnboardingAuthStatus::authenticated, "authenticated"},
        {false, false, OnboardingAuthStatus::authenticated, "authenticated"},
    };
    for (const Case& c : cases) {
        finishes.clear();
        analytics->events.clear();
        service->attempts.clear();
        auto model = make();
        model->signInWithApple();
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(service->attempts.size(), 1u);
        EXPECT_EQ(service->attempts[0]->window, &window);
        EXPECT_EQ(model->runningMethod(), QStringLiteral("apple"));
        EXPECT_FALSE(model->isSigningIn()) << "an Apple sign-in leaves the form usable";
        succeed(service->attempts[0], c.isNewUser, c.completedBefore);
        ASSERT_EQ(finishes.size(), 1u);
        EXPECT_FALSE(finishes[0].overrideNextNodeID);
        ASSERT_TRUE(finishes[0].updatedPersonalization);
        UserPersonalizationModel expected;
        expected.authStatus = c.status;
        expected.hasCompletedFullOnboarding = c.completedBefore;
        EXPECT_EQ(*finishes[0].updatedPersonalization, expected);
        EXPECT_EQ(
            eventNames(),
            (QStringList{QStringLiteral("Onboarding Button Clicked"), QStringLiteral("Onboarding Screen Result")}));
        EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("result")), QLatin1String(c.result));
        EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("auth_method")), QStringLiteral("apple"));
        EXPECT_EQ(model->runningMethod(), QString());
    }
}

TEST_F(AuthenticationStepTest, AnEmailAttemptSendsTheFormAsTypedAndFollowsTheServiceState)
{
    auto model = make();
    QSignalSpy signingIn(model.get(), &OnboardingAuthFormViewModelType::isSigningInChanged);
    model->setEmail(QStringLiteral("  Ada@Example.org "));
    model->setPassword(QStringLiteral("pa ss word"));
    model->submit();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 1u);
    const auto* sent = std::get_if<OnboardingAuthMethod::Email>(&service->attempts[0]->method.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->email, QStringLiteral("  Ada@Example.org "));
    EXPECT_EQ(sent->password, QStringLiteral("pa ss word"));
    EXPECT_TRUE(model->isSigningIn());
    EXPECT_EQ(signingIn.count(), 1);
    succeed(service->attempts[0], false, false);
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_EQ(signingIn.count(), 2);
    EXPECT_EQ(analytics->events.back().properties.value(QStringLiteral("auth_method")), QStringLiteral("email"));
}

// The keyring the session is kept in is locked while the sign-in runs: the screen says it waits
// for it and offers to unlock it; it stops saying so once the keyring is unlocked or the attempt
// ends, and a locked keyring with no sign-in running is none of the screen's business.
TEST_F(AuthenticationStepTest, ASignInWaitingForALockedKeyringSaysSoUntilItIsUnlocked)
{
    auto model = make();
    QSignalSpy waits(model.get(), &OnboardingAuthenticationNodeViewModel::waitsForKeyringChanged);
    service->setKeyringLocked(true);
    EXPECT_FALSE(model->waitsForKeyring()) << "no sign-in runs";
    model->setEmail(QStringLiteral("ada@example.org"));
    model->setPassword(QStringLiteral("password"));
    model->submit();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 1u);
    EXPECT_TRUE(model->waitsForKeyring());
    model->unlockKeyring();
    EXPECT_EQ(service->unlockRequests, 1);
    service->setKeyringLocked(false);
    EXPECT_FALSE(model->waitsForKeyring());
    service->setKeyringLocked(true);
    EXPECT_TRUE(model->waitsForKeyring());
    succeed(service->attempts[0], false, false);
    EXPECT_FALSE(model->waitsForKeyring());
    EXPECT_EQ(waits.count(), 4);
}

TEST_F(AuthenticationStepTest, FailuresShowTheirTextAndCancellationsNothing)
{
    struct Case
    {
        std::exception_ptr error;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(fdn::CancellationError()), std::nullopt},
        {std::make_exception_ptr(std::runtime_error("The password is incorrect.")),
         QStringLiteral("The password is incorrect.")},
        {std::make_exception_ptr(std::runtime_error("")), QString(QLatin1String(""))},
        {std::make_exception_ptr(42), QStringLiteral("Sign-in failed. Please try again.")},
    };
    for (const Case& c : cases) {
        analytics->events.clear();
        service->attempts.clear();
        auto model = make();
        model->signInWithGoogle();
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(service->attempts.size(), 1u);
        fail(service->attempts[0], c.error);
        EXPECT_TRUE(finishes.empty());
        EXPECT_EQ(model->hasError(), c.shown.has_value());
        if (!c.shown) {
            EXPECT_EQ(eventNames(), QStringList{QStringLiteral("Onboarding Button Clicked")});
            continue;
        }
        EXPECT_EQ(model->errorMessage(), *c.shown);
        ASSERT_EQ(analytics->events.size(), 2u);
        EXPECT_EQ(analytics->events[1].name, QStringLiteral("Onboarding Screen Error"));
        EXPECT_EQ(analytics->events[1].properties.value(QStringLiteral("message")), *c.shown);
    }
    EXPECT_EQ(service->cancelCalls, 0);
}

TEST_F(AuthenticationStepTest, ASecondAttemptClearsTheErrorAndTheLastToEndIsShown)
{
    auto model = make();
    model->setEmail(QStringLiteral("ada@example.org"));
    model->setPassword(QStringLiteral("secret"));
    model->signInWithApple();
    fdn::testing::runUntilIdle(clock);
    model->signInWithApple();
    fdn::testing::runUntilIdle(clock);
    model->submit();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 3u);
    EXPECT_EQ(analytics->events.size(), 3u);
    // The e-mail attempt now runs: Google and further presses wait for it.
    model->signInWithGoogle();
    model->signInWithApple();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(service->attempts.size(), 3u);

    fail(service->attempts[0], std::make_exception_ptr(std::runtime_error("first")));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("first"));
    fail(service->attempts[2], std::make_exception_ptr(std::runtime_error("third")));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("third"));
    model->signInWithGoogle();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->hasError()) << "a new attempt starts without the old error";
    fail(service->attempts[1], std::make_exception_ptr(fdn::CancellationError()));
    EXPECT_TRUE(finishes.empty());
}

TEST_F(AuthenticationStepTest, AnAttemptEndingAfterTheStepIsGoneFinishesNothing)
{
    auto model = make();
    model->signInWithGoogle();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 1u);
    model.reset();
    succeed(service->attempts[0], true, false);
    EXPECT_TRUE(finishes.empty());
    EXPECT_EQ(eventNames().last(), QStringLiteral("Onboarding Screen Result"));
}

// The shipped flow from the welcome screen through an e-mail sign-in: the password is typed,
// sent and answered, and then found nowhere the program writes.
TEST(AuthenticationSignIn, ThePasswordReachesNoLogEventOrFile)
{
    const auto logs = fdn::testing::processLogLines();
    const QString password = QStringLiteral("Tr0ub4dor-\u00E9-\U0001F511");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("HOME", QFile::encodeName(home.path()));
    fdn::UserDefaults defaults(QStringLiteral("vorela.signin-test.")
                               + QUuid::createUuid().toString(QUuid::WithoutBraces));

    fdn::FakeClock clock;
    auto analytics = std::make_shared<RecordingAnalyticsService>();
    auto service = std::make_shared<Service>();
    OnboardingFlowConfiguration configuration;
    configuration.clock = &clock;
    configuration.analyticsService = analytics;
    configuration.conditionProvider = std::make_shared<ScriptedConditionProvider>();
    configuration.progressPersistence = std::make_shared<UserDefaultsOnboardingProgressPersistence>(defaults);
    configuration.authenticationService = service;
    configuration.flowGraphData = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
    OnboardingFlowCoordinator coordinator(configuration);
    fdn::testing::runTask(coordinator.start(), clock);
    ASSERT_EQ(coordinator.currentNodeID(), QStringLiteral("welcome"));
    auto* welcome = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
    ASSERT_TRUE(welcome);
    QMetaObject::invokeMethod(welcome->viewModel(), "toggleFeature", Q_ARG(QString, QStringLiteral("dictate")));
    QMetaObject::invokeMethod(welcome->viewModel(), "continueToNextStep");
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(coordinator.currentNodeID(), QStringLiteral("authentication"));
    auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
    auto* model = view ? qobject_cast<OnboardingAuthenticationNodeViewModel*>(view->viewModel()) : nullptr;
    ASSERT_TRUE(model);

    model->setEmail(QStringLiteral("ada@example.org"));
    for (qsizetype i = 1; i <= password.size(); ++i)
        model->setPassword(password.left(i));
    model->submit();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 1u);
    const auto* sent = std::get_if<OnboardingAuthMethod::Email>(&service->attempts[0]->method.value);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->password, password) << "the service gets it";
    // A failure first (the retry is what users do), then the account is in.
    service->attempts[0]->outcome.resolve(std::make_exception_ptr(std::runtime_error("Network unavailable")));
    fdn::testing::runUntilIdle(clock);
    model->submit();
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(service->attempts.size(), 2u);
    service->attempts[1]->outcome.resolve(OnboardingAuthResult{true, QStringLiteral("u1"), false});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(coordinator.currentNodeID(), QStringLiteral("intro"));
    ASSERT_TRUE(defaults.synchronize());

    const QStringList pieces{password, password.left(6), QString::fromUtf8(password.toUtf8().toBase64())};
    for (const QString& line : logs->lines()) {
        for (const QString& piece : pieces)
            EXPECT_FALSE(line.contains(piece)) << line.toStdString();
    }
    ASSERT_FALSE(analytics->events.empty());
    for (const auto& event : analytics->events) {
        for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it)
            EXPECT_FALSE(it.value().contains(password.left(6))) << it.key().toStdString();
    }
    int files = 0;
    for (const QString& root : {home.path(), QFileInfo(defaults.filePath()).absolutePath()}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ++files;
            EXPECT_FALSE(bytes.contains(password.left(6).toUtf8())) << file.fileName().toStdString();
            EXPECT_FALSE(bytes.contains(
                QByteArray::fromRawData(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)))
                << file.fileName().toStdString();
        }
    }
    EXPECT_GT(files, 0) << "the answers were stored somewhere: " << defaults.filePath().toStdString();
}

} // namespace
