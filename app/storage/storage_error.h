#pragma once

// The one failure type of the document stores. The message is English and never holds a stored
// value; callers map it to their own bilingual texts where it surfaces.

#include <QString>

#include <stdexcept>

namespace lumora {

class StorageError : public std::runtime_error
{
public:
    enum class Kind {
        unavailable, // the keyring or the file system could not be reached or refused access
        format,      // a stored document is not in the expected form
        notSaved,    // a write did not complete; the previous value is still in place
    };

    StorageError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message)
    {
    }

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }

private:
    Kind m_kind;
    QString m_message;
};

} // namespace lumora
