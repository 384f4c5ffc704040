// The failure of a voice look-up in the catalogue.
#pragma once

#include <QString>

#include <exception>

namespace voicekit {

class VoiceLookupError : public std::exception
{
public:
    enum class Kind { voiceNotFound, domainNotReady };

    static VoiceLookupError voiceNotFound(QString id);
    // `id` names the catalogue part not read yet; `voiceID` is the voice asked for.
    static VoiceLookupError domainNotReady(QString id, QString voiceID);

    Kind kind() const { return m_kind; }
    const QString& id() const { return m_id; }
    // Empty for `voiceNotFound`, whose `id` is the voice asked for.
    const QString& voiceID() const { return m_voiceID; }

    const char* what() const noexcept override;

private:
    VoiceLookupError(Kind kind, QString id, QString voiceID);

    Kind m_kind;
    QString m_id;
    QString m_voiceID;
};

} // namespace voicekit
