#pragma once
// What the toast shows: its title, undo flag, countdown progress and hint line, and the owner's
// three callbacks. The toast view reads it; clicks come back through undo(), dismiss() and
// hintLink(). Main thread.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace DictationFlow {

// A title with one variable word between a fixed prefix and suffix; only the word is cut.
struct PillToastTruncatingTitle
{
    QString prefix;
    QString word;
    QString suffix;
    double wordMaxWidth = 0;

    // Splits `format` at "%@": the first piece opens the title, the second closes it, later
    // pieces are dropped; without "%@" the whole format is the prefix.
    static PillToastTruncatingTitle fromFormat(const QString& format, const QString& word, double wordMaxWidth);

    bool operator==(const PillToastTruncatingTitle&) const = default;
};

class PillToastViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)
    Q_PROPERTY(bool hasTruncatingTitle READ hasTruncatingTitle NOTIFY contentChanged)
    Q_PROPERTY(QString titlePrefix READ titlePrefix NOTIFY contentChanged)
    Q_PROPERTY(QString titleWord READ titleWord NOTIFY contentChanged)
    Q_PROPERTY(QString titleSuffix READ titleSuffix NOTIFY contentChanged)
    Q_PROPERTY(double wordMaxWidth READ wordMaxWidth NOTIFY contentChanged)
    Q_PROPERTY(bool showsUndo READ showsUndo NOTIFY contentChanged)
    Q_PROPERTY(bool hasHint READ hasHint NOTIFY contentChanged)
    Q_PROPERTY(QString hintPrefix READ hintPrefixText NOTIFY contentChanged)
    Q_PROPERTY(QString hintLinkTitle READ hintLinkTitleText NOTIFY contentChanged)
    Q_PROPERTY(double dismissProgress READ dismissProgress NOTIFY dismissProgressChanged)

public:
    using Callback = std::function<void()>;

    explicit PillToastViewModel(QObject* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    const std::optional<PillToastTruncatingTitle>& truncatingTitle() const { return m_title; }
    void setTruncatingTitle(std::optional<PillToastTruncatingTitle> title);
    bool showsUndo() const { return m_showsUndo; }
    void setShowsUndo(bool showsUndo);
    double dismissProgress() const { return m_dismissProgress; }
    void setDismissProgress(double progress);
    const std::optional<QString>& hintPrefix() const { return m_hintPrefix; }
    const std::optional<QString>& hintLinkTitle() const { return m_hintLinkTitle; }
    void setHint(std::optional<QString> prefix, std::optional<QString> linkTitle);

    const Callback& onUndo() const { return m_onUndo; }
    void setOnUndo(Callback callback);
    const Callback& onDismiss() const { return m_onDismiss; }
    void setOnDismiss(Callback callback);
    const Callback& onHintLink() const { return m_onHintLink; }
    void setOnHintLink(Callback callback);

    bool hasTruncatingTitle() const { return m_title.has_value(); }
    QString titlePrefix() const { return m_title ? m_title->prefix : QString(); }
    QString titleWord() const { return m_title ? m_title->word : QString(); }
    QString titleSuffix() const { return m_title ? m_title->suffix : QString(); }
    double wordMaxWidth() const { return m_title ? m_title->wordMaxWidth : 0; }
    bool hasHint() const { return m_hintPrefix.has_value(); }
    QString hintPrefixText() const { return m_hintPrefix.value_or(QString()); }
    QString hintLinkTitleText() const { return m_hintLinkTitle.value_or(QString()); }

    // The view's clicks: each runs the callback set at the moment of the click, if any.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void hintLink();

Q_SIGNALS:
    void contentChanged();
    void dismissProgressChanged();
    // A callback was set (always notifies, equal or not).
    void callbacksChanged();

private:
    QString m_message;
    std::optional<PillToastTruncatingTitle> m_title;
    bool m_showsUndo = true;
    double m_dismissProgress = 0;
    std::optional<QString> m_hintPrefix;
    std::optional<QString> m_hintLinkTitle;
    Callback m_onUndo;
    Callback m_onDismiss;
    Callback m_onHintLink;
};

} // namespace DictationFlow
