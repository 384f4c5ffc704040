#pragma once
// Every logger of the settings test program writes into one list that tests read and clear.

#include "Foundation/log.h"

#include <QStringList>

namespace vorela::settings_testing {

struct CapturedLine
{
    fdn::LogLevel level;
    QString message;
};

QList<CapturedLine> capturedLines();
QStringList capturedMessages();
void clearCapturedLines();

} // namespace vorela::settings_testing
