/*
 * Encodes and incrementally parses the line-based request sent to a running instance. encode()
 * writes one percent-encoded line per target and a closing line. feed() collects bytes up to a
 * newline and hands each line to takeLine(), which stores a checked target or finishes the
 * request. Failures go through reject(), which drops the targets gathered so far. A reader serves
 * one request: once the state leaves State::more it does not return there.
 */
#include "ui/platform/instance_message.h"

#include <QStringDecoder>

#include <utility>

namespace lumora {

namespace {

constexpr QByteArrayView kOpen = "open ";
constexpr QByteArrayView kActivate = "activate";

bool printableAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // Starting at 0x21 leaves out the space, so an unencoded blank inside a target is
        // rejected.
        if (u < 0x21 || u > 0x7e)
            return false;
    }
    return true;
}

} // namespace

bool InstanceMessageReader::acceptableTarget(const QString& target)
{
    if (target.isEmpty() || target.size() > kMaxTargetChars)
        return false;
    for (const QChar c : target) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QByteArray InstanceMessageReader::encode(const QStringList& targets)
{
    QByteArray out;
    for (const QString& target : targets) {
        out += kOpen.toByteArray();
        // A newline inside a target becomes %0A here, so it cannot end the line early.
        out += target.toUtf8().toPercentEncoding();
        out += '\n';
    }
    out += kActivate.toByteArray();
    out += '\n';
    return out;
}

InstanceMessageReader::State InstanceMessageReader::reject(const char* why)
{
    m_state = State::rejected;
    m_error = QString::fromLatin1(why);
    m_pending.clear();
    m_targets.clear();
    return m_state;
}

InstanceMessageReader::State InstanceMessageReader::feed(QByteArrayView bytes)
{
    if (m_state != State::more)
        return m_state;
    // Counted over all calls, so the limit also holds for a request arriving in small chunks.
    m_received += bytes.size();
    if (m_received > kMaxRequestBytes)
        return reject("request too long");
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView part = end < 0 ? bytes : bytes.first(end);
        if (m_pending.size() + part.size() > kMaxLineBytes)
            return reject("line too long");
        if (end < 0) {
            m_pending.append(part);
            return m_state;
        }
        bytes = bytes.sliced(end + 1);
        State state;
        if (m_pending.isEmpty()) {
            state = takeLine(part);
        } else {
            m_pending.append(part);
            // Moved out of m_pending first: takeLine() works on a view, and reject() clears
            // m_pending.
            const QByteArray line = std::exchange(m_pending, QByteArray());
            state = takeLine(line);
        }
        if (state != State::more) {
            if (state == State::complete && !bytes.isEmpty())
                return reject("data after the end of the request");
            return state;
        }
    }
    return m_state;
}

InstanceMessageReader::State InstanceMessageReader::takeLine(QByteArrayView line)
{
    if (line == kActivate) {
        m_state = State::complete;
        return m_state;
    }
    if (!line.startsWith(kOpen))
        return reject("unknown request");
    if (m_targets.size() >= kMaxTargets)
        return reject("too many targets");
    const QByteArrayView encoded = line.sliced(kOpen.size());
    if (!printableAscii(encoded))
        return reject("target not encoded");
    const QByteArray raw = QByteArray::fromPercentEncoding(encoded.toByteArray());
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString target = utf8(raw);
    if (utf8.hasError())
        return reject("target not UTF-8");
    if (!acceptableTarget(target))
        return reject("target empty, too long or with control characters");
    m_targets.append(target);
    return m_state;
}

} // namespace lumora
