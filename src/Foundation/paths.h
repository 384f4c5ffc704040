// Well-known per-user folders (XDG), with one root that tests point somewhere private.
#pragma once

#include <QString>

namespace fdn::paths {

// $XDG_DATA_HOME (default ~/.local/share).
QString applicationSupportDirectory();
// $XDG_CACHE_HOME (default ~/.cache).
QString cachesDirectory();
// $XDG_DATA_HOME, like application support.
QString libraryDirectory();
// $XDG_CONFIG_HOME (default ~/.config): where user defaults live.
QString configDirectory();
// $TMPDIR or /tmp.
QString temporaryDirectory();

// Where the program's file dialogs open: the user's documents folder ($XDG_DOCUMENTS_DIR,
// default ~/Documents) when it is there, else the home folder. A dialog given a folder that is
// not there opens in the working folder instead.
QString documentsDirectory();

// "<application support>/<bundle identifier>", the program's own data folder (not created here).
QString appDataDirectory();

// Tests: put all six folders below `root` ("data", "cache", "config", "tmp", "documents";
// library shares "data"). An empty root restores the environment's folders.
void setRootOverride(const QString& root);
QString rootOverride();

class ScopedRootOverride
{
public:
    explicit ScopedRootOverride(const QString& root) : m_previous(rootOverride()) { setRootOverride(root); }
    ~ScopedRootOverride() { setRootOverride(m_previous); }
    ScopedRootOverride(const ScopedRootOverride&) = delete;
    ScopedRootOverride& operator=(const ScopedRootOverride&) = delete;

private:
    QString m_previous;
};

} // namespace fdn::paths
