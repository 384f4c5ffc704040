// The GNOME tests' grammar polish desktop: a GTK3 text view of another program, and the
// program's windows as the session's Xwayland shows them.
#pragma once

#include "dictation_desktop.h"
#include "read_aloud_desktop.h"
#include "wayland_desktop.h"

#include <QImage>
#include <QProcess>

#include <optional>

namespace vorela::e2e {

// A GTK3 text view (or source view) of another program with the keyboard: its text as it
// changes, and each time its window lost the keyboard.
class PolishField final : public WatchedField
{
public:
    explicit PolishField(WaylandSeat& seat) : m_seat(seat) {}
    ~PolishField() override { stopProcess(m_process); }

    // `options` of the GTK text target beside these (`--source 1`: a source view, which undoes
    // with Control+Z as the desktop's text editor does).
    bool start(const QString& text, const QStringList& options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                        QStringList{QStringLiteral("--title"), m_title, QStringLiteral("--view"), QStringLiteral("1"),
                                    QStringLiteral("--report-focus"), QStringLiteral("1"), QStringLiteral("--text"),
                                    text, QStringLiteral("--caret"), QString::number(text.size())}
                            + options);
        return !announcedWindow(m_process, 30s).isEmpty()
            && fdn::testing::eventually([&] { return m_seat.frameShows(m_title, true); }, 10s);
    }

    QString window() const override { return m_title; }
    qint64 processId() const { return m_process.processId(); }
    int focusLosses()
    {
        text();
        return m_focusLosses;
    }

private:
    QStringList readReports() override
    {
        return reportedTexts(
            m_process, [this](const QString& line) { m_focusLosses += line == QStringLiteral("focus out") ? 1 : 0; });
    }

    WaylandSeat& m_seat;
    const QString m_title = QStringLiteral("Polish field");
    QProcess m_process;
    int m_focusLosses = 0;
};

// The program's window named `name` as the session's X server (Xwayland) shows it: where it is
// and what it shows, once it is mapped there.
struct XwaylandWindow
{
    QRect frame;
    QImage picture;
};

inline std::optional<XwaylandWindow> shownOnXwayland(const QString& name)
{
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    };
    const QString tree = QString::fromUtf8(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
    const QString quoted = QLatin1Char('"') + name + QStringLiteral("\":");
    for (const QString& line : tree.split(u'\n')) {
        if (!line.contains(quoted))
            continue;
        const QString id = line.trimmed().section(u' ', 0, 0);
        const QString info = QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
        if (!info.contains(QStringLiteral("IsViewable")))
            continue;
        const auto field = [&info](const char* label) {
            const qsizetype at = info.indexOf(QLatin1String(label));
            return at < 0 ? -1 : info.mid(at + qsizetype(qstrlen(label))).section(u'\n', 0, 0).trimmed().toInt();
        };
        XwaylandWindow shown;
        shown.frame = QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                            field("Height:"));
        shown.picture = QImage::fromData(
            run(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("png:-")}));
        return shown;
    }
    return std::nullopt;
}

// How many of the picture's pixels are the chevron's blue.
inline int bluePixels(const QImage& picture)
{
    int blue = 0;
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor colour = pixels.pixelColor(x, y);
            blue += colour.blue() > 150 && colour.blue() > colour.red() + 60 ? 1 : 0;
        }
    return blue;
}

} // namespace vorela::e2e
