// Files and payloads the store's tests lay out on disk.
#pragma once

#include "Foundation/json.h"
#include "VMSCore/voice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

namespace vms::testing {

// One sample voice whose locale is no locale at all.
inline QByteArray invalidLocaleList()
{
    QJsonObject voice = fdn::JsonEncoder().toValue(VMSVoice::sample()).toObject();
    voice.insert(QStringLiteral("locale"), QStringLiteral("not a locale"));
    return fdn::JsonWriter().write(QJsonArray{voice});
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vms::testing
