// A settings store of a test's own: a suite no other store names, in the test program's
// configuration folder, so nothing carries over from another test and nothing needs cleaning.
#pragma once

#include "Foundation/user_defaults.h"

#include <QUuid>

#include <memory>

namespace fdn::testing {

inline std::shared_ptr<UserDefaults> ownDefaults(std::shared_ptr<NotificationCenter> changes = {})
{
    return std::make_shared<UserDefaults>(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                                          std::move(changes));
}

} // namespace fdn::testing
