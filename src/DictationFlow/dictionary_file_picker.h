#pragma once
// The file picker of the dictionary import: one comma-separated-text file, or nothing when the
// user cancels. Behind an interface so tests choose the file. Main thread.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace DictationFlow {

class DictionaryFilePicker
{
public:
    virtual ~DictionaryFilePicker() = default;
    // The chosen file's path; none when cancelled or failed.
    virtual QCoro::Task<std::optional<QString>> pickCSVFile() = 0;
};

// Qt's file dialog, limited to one existing "*.csv" file.
class DialogDictionaryFilePicker final : public DictionaryFilePicker
{
public:
    QCoro::Task<std::optional<QString>> pickCSVFile() override;
};

} // namespace DictationFlow
