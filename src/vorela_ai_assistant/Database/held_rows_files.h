#pragma once
// Rows a user's database could not take yet, kept on in files apart from it: one owner-only file
// per kind of row, user and data folder, in a folder on another filesystem than the data's (the
// runtime folder), so that a quit while the disk is full loses none of them. The next process
// over the same data folder reads them back; another folder's are left for a process over that
// one. Thread-safe.

#include <QJsonValue>
#include <QList>
#include <QString>

namespace vorela::held_rows_files {

// "vorela/held-history" in the runtime folder; empty when there is none.
QString processFolder();

// Writes `rows` as `userId`'s of `kind` in `folder`, for the user's data folder as it is now, or
// removes the file when `rows` is an empty array. Failures are logged.
void write(const QString& folder, const QString& kind, const QString& userId, const QJsonValue& rows);

struct Spilled
{
    QString userId;
    QJsonValue rows;
};

// The rows of `kind` in `folder` whose users' data folders are as they were written; a file that
// cannot be read is logged and left as it is.
QList<Spilled> read(const QString& folder, const QString& kind);

} // namespace vorela::held_rows_files
