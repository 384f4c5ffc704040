#include "browser_launcher.h"

#include <QCoro/QCoroTask>
#include <QFile>

namespace Platform::Accessibility::testing {

BrowserLauncher::~BrowserLauncher()
{
    stop();
}

std::optional<QString> BrowserLauncher::writePage(const QByteArray& html, const QString& fileName)
{
    if (!m_folder.isValid())
        return std::nullopt;
    QFile page(m_folder.filePath(fileName));
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size())
        return std::nullopt;
    return QStringLiteral("file://") + page.fileName();
}

bool BrowserLauncher::startProcess(const QString& program, const QStringList& arguments, Messages messages,
                                   bool keepsOutput)
{
    if (!keepsOutput)
        m_browser.setStandardOutputFile(QProcess::nullDevice());
    if (messages == Messages::dropped)
        m_browser.setStandardErrorFile(QProcess::nullDevice());
    else if (messages == Messages::forwarded)
        m_browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_browser.start(program, arguments);
    return m_browser.waitForStarted(10000);
}

std::optional<AccessibleRef> BrowserLauncher::waitForApplication(const QString& busAddress,
                                                                 std::chrono::milliseconds timeout) const
{
    AtspiTestClient atspi(busAddress, std::chrono::milliseconds(1000));
    return QCoro::waitFor(atspi.waitForApplication(m_browser.processId(), timeout));
}

QStringList BrowserLauncher::consoleMessages()
{
    QStringList messages;
    while (m_browser.canReadLine()) {
        if (std::optional<QString> message = consoleMessage(QString::fromUtf8(m_browser.readLine())))
            messages << std::move(*message);
    }
    return messages;
}

void BrowserLauncher::stop()
{
    if (m_browser.state() == QProcess::NotRunning)
        return;
    m_browser.terminate();
    if (!m_browser.waitForFinished(5000)) {
        m_browser.kill();
        m_browser.waitForFinished(2000);
    }
}

} // namespace Platform::Accessibility::testing
