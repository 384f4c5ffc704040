#pragma once

#include <QStringView>

namespace HomeFlow {

struct HomeStatsCalculator
{
    // The number of non-empty pieces of `text` split at every white-space character.
    static qint64 wordCount(QStringView text);
};

} // namespace HomeFlow
