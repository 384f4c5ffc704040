// A user signed up from the test's process at the identity service of the build configuration
// (the local stand-ins', whose rewrite takes its tokens), with onboarding finished: the next start
// of the program is the signed-in one.
#pragma once

#include "AuthenticationModule/firebase_auth_service.h"
#include "AuthenticationModule/firebase_configurator.h"
#include "AuthenticationModule/module_assembly.h"

#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <QString>

#include <chrono>

namespace vorela::e2e {

// Whether the program's settings file says so.
inline bool signUpOnboarded(const QString& email, const QString& password)
{
    AuthenticationModule::Assembly authentication;
    authentication.firebaseConfigurator()->configure(*authentication.authTelemetry());
    fdn::testing::runTask(authentication.firebaseAuthService()->signUp(email, password), {std::chrono::seconds(30)});
    // The program's settings file, through the suite this process's identity kit writes too.
    fdn::UserDefaults& defaults = *fdn::UserDefaults::suite(fdn::Bundle::identifier());
    defaults.set(QStringLiteral("didFinishWithOnboarding"), true);
    return defaults.synchronize();
}

} // namespace vorela::e2e
