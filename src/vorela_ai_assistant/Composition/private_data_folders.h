#pragma once

// Every folder the program keeps the user's data in (data, settings, caches) and those the
// libraries it runs make on its behalf (Qt's shader caches, in the user's cache folder and the
// application's, and its QML cache; ONNX Runtime's own cache folder).

#include <QStringList>

namespace vorela {

QStringList privateDataFolders();

// Start-up: each of them, and all they hold, private (folders 0700, files 0600), for what an
// earlier version or a wider umask left behind.
void narrowPrivateDataFolders();

} // namespace vorela
