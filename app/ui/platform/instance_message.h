#pragma once

// What a second start of the program tells the running one over the single-instance socket:
// the files and addresses it was asked to open, then "activate" (come to the front).
//
//   open <UTF-8, percent-encoded>\n      (0 to kMaxTargets lines)
//   activate\n                            (ends the request)
//
// The socket is reachable by the same user only, but whatever arrives is still read as hostile:
// lines, targets and the whole request are bounded, the encoded form must be printable ASCII,
// the decoded form valid UTF-8 without control characters. Anything else rejects the request
// as a whole and the connection is dropped.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace lumora {

class InstanceMessageReader
{
public:
    static constexpr int kMaxTargets = 32;
    static constexpr int kMaxTargetChars = 4096;   // one decoded target, in UTF-16 units
    static constexpr int kMaxLineBytes = 3 * 4 * kMaxTargetChars + 16; // fully encoded + "open "
    static constexpr int kMaxRequestBytes = 256 * 1024;

    enum class State { more, complete, rejected };

    // Reads the next bytes of the request. Once `complete` or `rejected`, further bytes are
    // ignored and the state stays.
    State feed(QByteArrayView bytes);

    State state() const { return m_state; }
    // The targets of a complete request, in the order sent.
    const QStringList& targets() const { return m_targets; }
    // Why a request was rejected (for the log; never echoes the input).
    const QString& error() const { return m_error; }

    // The request a second start sends for `targets` (each already validated by the sender).
    static QByteArray encode(const QStringList& targets);
    // A target the protocol can carry: non-empty, at most kMaxTargetChars, no control characters.
    static bool acceptableTarget(const QString& target);

private:
    State reject(const char* why);
    State takeLine(QByteArrayView line);

    State m_state = State::more;
    QByteArray m_pending;
    qsizetype m_received = 0;
    QStringList m_targets;
    QString m_error;
};

} // namespace lumora
