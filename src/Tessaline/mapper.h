// The phoneme symbol table ("vitsMapper.json" in the framework's resources).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <stdexcept>

namespace Tessaline {

class MapperDecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Mapper
{
    QHash<QString, qint32> symbolToID;
    QHash<QString, QString> idToSymbol;
    QHash<QString, qint32> speakersMap;
    QString processorName;

    // All four keys are required; a missing key or a wrong type throws MapperDecodingError.
    static Mapper decode(const QByteArray& json);
    QByteArray encode() const;
};

} // namespace Tessaline
