#pragma once
// What the desktop tests' browsers share: a folder of their own for pages and a profile, the
// browser's process, its application on the bus. Stopped when destroyed.
#include "atspi_test_client.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace Platform::Accessibility::testing {

class BrowserLauncher
{
public:
    // Where the browser's own messages go.
    enum class Messages { dropped, forwarded, kept };

    BrowserLauncher() = default;
    virtual ~BrowserLauncher();
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;

    // Writes `html` as `fileName` in the launcher's own folder: its file:// address, or nothing.
    std::optional<QString> writePage(const QByteArray& html, const QString& fileName = QStringLiteral("page.html"));
    // The browser's application once it is on the bus at `busAddress`.
    std::optional<AccessibleRef> waitForApplication(const QString& busAddress, std::chrono::milliseconds timeout) const;
    void stop();

    // The messages its pages logged on the console since the last call, in order, from the
    // channel the browser prints them on (a browser started to keep them).
    QStringList consoleMessages();

    QProcess& process() { return m_browser; }
    qint64 processId() const { return m_browser.processId(); }

protected:
    // The message of one line the browser printed, when it is a page's console message.
    virtual std::optional<QString> consoleMessage(const QString& line) const = 0;

    // Starts `program` with `arguments`, its error channel sent where `messages` says; its
    // output channel is kept to be read, or dropped.
    bool startProcess(const QString& program, const QStringList& arguments, Messages messages,
                      bool keepsOutput = false);

    QTemporaryDir m_folder;
    QProcess m_browser;
};

} // namespace Platform::Accessibility::testing
