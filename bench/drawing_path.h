#pragma once
// The drawing path a benchmark names for the program it starts, whatever the display offers.

#include <QProcessEnvironment>
#include <QString>

#include <cstdint>

namespace bench {

// `environment` drawing with Qt Quick's software backend (`path` 0) or OpenGL (1), named so that
// every program a row starts takes the same path; -1 leaves the choice to the program, as a
// user's start does.
inline QProcessEnvironment onDrawingPath(QProcessEnvironment environment, int64_t path)
{
    for (const char* variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"})
        environment.remove(QString::fromLatin1(variable));
    if (path < 0)
        return environment;
    if (path == 1)
        environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    else
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    return environment;
}

} // namespace bench
