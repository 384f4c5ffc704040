// For desktop tests of synthetic input: the whole key map, and a clipboard owner.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <vector>

#include <X11/Xlib.h>

namespace Platform::Input::testing {

// The whole core key map, read on a connection of the test's own.
inline std::vector<unsigned long> keyMap()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* symbols = XGetKeyboardMapping(display, KeyCode(minKeycode), maxKeycode - minKeycode + 1, &perKeycode);
    std::vector<unsigned long> map(symbols, symbols + (maxKeycode - minKeycode + 1) * perKeycode);
    XFree(symbols);
    XCloseDisplay(display);
    return map;
}

// Owns the clipboard with a text for as long as it lives.
class ClipboardOwner
{
public:
    explicit ClipboardOwner(const QString& text)
    {
        m_xclip.setStandardOutputFile(QProcess::nullDevice());
        m_xclip.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
        m_xclip.waitForStarted(5000);
        m_xclip.write(text.toUtf8());
        m_xclip.waitForBytesWritten(2000);
        m_xclip.closeWriteChannel();
    }
    ~ClipboardOwner()
    {
        m_xclip.terminate();
        if (!m_xclip.waitForFinished(2000))
            m_xclip.kill();
        m_xclip.waitForFinished(2000);
    }

    // Whether the clipboard reads back as `text` before the time-out.
    static bool holds(const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            QProcess reader;
            reader.start(QStringLiteral("xclip"),
                         {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
            if (reader.waitForFinished(2000) && QString::fromUtf8(reader.readAllStandardOutput()) == text)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    QProcess m_xclip;
};

} // namespace Platform::Input::testing
