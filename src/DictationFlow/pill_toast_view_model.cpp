#include "DictationFlow/pill_toast_view_model.h"

namespace DictationFlow {

PillToastTruncatingTitle PillToastTruncatingTitle::fromFormat(const QString& format, const QString& word,
                                                              double wordMaxWidth)
{
    const QStringList pieces = format.split(QStringLiteral("%@"));
    return {pieces.value(0), word, pieces.value(1), wordMaxWidth};
}

PillToastViewModel::PillToastViewModel(QObject* parent) : QObject(parent) {}

void PillToastViewModel::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT contentChanged();
}

void PillToastViewModel::setTruncatingTitle(std::optional<PillToastTruncatingTitle> title)
{
    if (m_title == title)
        return;
    m_title = std::move(title);
    Q_EMIT contentChanged();
}

void PillToastViewModel::setShowsUndo(bool showsUndo)
{
    if (m_showsUndo == showsUndo)
        return;
    m_showsUndo = showsUndo;
    Q_EMIT contentChanged();
}

void PillToastViewModel::setDismissProgress(double progress)
{
    // NaN is never equal to itself, so it always notifies.
    if (m_dismissProgress == progress)
        return;
    m_dismissProgress = progress;
    Q_EMIT dismissProgressChanged();
}

void PillToastViewModel::setHint(std::optional<QString> prefix, std::optional<QString> linkTitle)
{
    if (m_hintPrefix == prefix && m_hintLinkTitle == linkTitle)
        return;
    m_hintPrefix = std::move(prefix);
    m_hintLinkTitle = std::move(linkTitle);
    Q_EMIT contentChanged();
}

void PillToastViewModel::setOnUndo(Callback callback)
{
    m_onUndo = std::move(callback);
    Q_EMIT callbacksChanged();
}

void PillToastViewModel::setOnDismiss(Callback callback)
{
    m_onDismiss = std::move(callback);
    Q_EMIT callbacksChanged();
}

void PillToastViewModel::setOnHintLink(Callback callback)
{
    m_onHintLink = std::move(callback);
    Q_EMIT callbacksChanged();
}

namespace {
// A copy, so a callback that replaces itself finishes safely.
void runCallback(const PillToastViewModel::Callback& callback)
{
    if (const PillToastViewModel::Callback copy = callback)
        copy();
}
} // namespace

void PillToastViewModel::undo()
{
    runCallback(m_onUndo);
}

void PillToastViewModel::dismiss()
{
    runCallback(m_onDismiss);
}

void PillToastViewModel::hintLink()
{
    runCallback(m_onHintLink);
}

} // namespace DictationFlow
