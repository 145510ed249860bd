#include "core/guide_stream.h"

#include "core/catalog_types.h"
#include "core/epg_text.h"
#include "core/guide_scanner.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>

namespace lumora {

QString guideTooLargeText(qint64 limitBytes)
{
    const QString amount = limitBytes % kMiB == 0 ? QString::number(limitBytes / kMiB)
                                                  : QString::number(double(limitBytes) / double(kMiB), 'g', 3);
    return QStringLiteral("The guide exceeds the %1 MiB limit.").arg(amount);
}

namespace {

constexpr size_t kInflateStep = 256 * 1024;
constexpr size_t kMinRescan = 64 * 1024;
// The XML declaration is looked for this far past the document's leading white space.
constexpr size_t kDeclarationReach = 1024;
constexpr size_t kEntityWord = 7; // "<!ENTITY" less one byte

bool isGzip(const char* p)
{
    return static_cast<unsigned char>(p[0]) == 0x1F && static_cast<unsigned char>(p[1]) == 0x8B;
}

// End of [from, end) less a trailing sequence whose remaining bytes have not arrived yet.
size_t completeEnd(const std::string& s, size_t from, size_t end)
{
    for (size_t back = 1; back <= 3 && end >= from + back; ++back) {
        const auto b = static_cast<unsigned char>(s[end - back]);
        if ((b & 0xC0) == 0x80)
            continue;
        const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return need > back ? end - back : end;
    }
    return end;
}

} // namespace

class GuideStreamReader::Impl
{
public:
    Impl(qint64 limit, qint64 sizeHint) : m_limit(limit), m_sizeHint(sizeHint), m_scanner(m_builder, kMaxDepth) {}

    ~Impl()
    {
        if (m_zInit)
            inflateEnd(&m_z);
    }

    void feed(QByteArrayView bytes)
    {
        if (m_form == Form::unknown) {
            m_first.append(bytes.data(), size_t(bytes.size()));
            if (m_first.size() < 2)
                return;
            decideForm();
            const std::string first = std::move(m_first);
            m_first.clear();
            input(first);
            return;
        }
        input(bytes);
    }

    GuideIndex finish()
    {
        if (m_form == Form::unknown) {
            decideForm();
            input(std::string(std::move(m_first)));
        }
        if (m_form == Form::gzip && !m_memberEnded)
            m_gzipBroken = true; // cut short
        if (!m_decided)
            decideEncoding();
        countUtf8(true);
        // In the order the whole-document reading checks them.
        if (m_gzipBroken)
            guidescan::invalid();
        if (m_decodedTooLarge)
            tooLarge();
        if (m_declarations)
            guidescan::fail(guidescan::kDeclarations);
        scanSome(true);
        if (m_scanFailed)
            guidescan::invalid();
        m_scanner.scan(m_buf.data() + m_scanPos, m_buf.data() + m_buf.size(), true);
        m_buf = std::string();
        return m_builder.finish();
    }

private:
    enum class Form { unknown, plain, gzip };

    [[noreturn]] void tooLarge() const { throw SourceException(guideTooLargeText(m_limit)); }

    void decideForm()
    {
        m_form = m_first.size() >= 2 && isGzip(m_first.data()) ? Form::gzip : Form::plain;
        // A plain input of known size holds at most that much text; an inflated one's size is
        // unknown, and its pool grows as it fills.
        if (m_form == Form::plain && m_sizeHint > 0)
            m_builder.reserveText(std::min(m_sizeHint, m_limit));
        if (m_form == Form::gzip) {
            if (inflateInit2(&m_z, 15 + 16) != Z_OK)
                guidescan::invalid();
            m_zInit = true;
        }
    }

    void input(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_form == Form::plain)
            document(bytes);
        else
            inflateSome(bytes);
    }

    void inflateSome(QByteArrayView in)
    {
        if (m_gzipBroken || m_ignoreRest)
            return;
        if (m_memberEnded) {
            // Concatenated members continue; anything else after a member is ignored.
            m_trail.append(in.data(), size_t(in.size()));
            if (m_trail.size() < 2)
                return;
            if (!isGzip(m_trail.data())) {
                m_ignoreRest = true;
                return;
            }
            inflateReset(&m_z);
            m_memberEnded = false;
            const std::string next = std::move(m_trail);
            m_trail.clear();
            return inflateSome(next);
        }
        if (m_out.size() < kInflateStep)
            m_out.resize(kInflateStep);
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        m_z.avail_in = uInt(in.size());
        for (;;) {
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
            m_z.avail_out = uInt(m_out.size());
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            const size_t produced = m_out.size() - m_z.avail_out;
            if (produced > 0)
                document(QByteArrayView(m_out.data(), qsizetype(produced)));
            if (rc == Z_STREAM_END) {
                m_memberEnded = true;
                const QByteArrayView rest(reinterpret_cast<const char*>(m_z.next_in), qsizetype(m_z.avail_in));
                if (!rest.isEmpty())
                    inflateSome(rest);
                return;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                m_gzipBroken = true;
                return;
            }
            if (m_z.avail_in == 0 && m_z.avail_out > 0)
                return; // everything given is inflated
            if (rc == Z_BUF_ERROR)
                return;
        }
    }

    // Bytes of the document itself (inflated when compressed).
    void document(QByteArrayView bytes)
    {
        m_docBytes += bytes.size();
        if (m_docBytes > m_limit)
            tooLarge();
        if (m_decodedTooLarge)
            return;
        if (m_decided)
            return text(bytes);
        m_head.append(bytes.data(), size_t(bytes.size()));
        const size_t firstMark = m_head.find_first_not_of(" \t\r\n");
        if ((firstMark != std::string::npos && m_head.size() >= firstMark + kDeclarationReach) ||
            m_head.size() > size_t(kMaxConstruct))
            decideEncoding();
    }

    void decideEncoding()
    {
        m_decided = true;
        const QByteArrayView name = guidescan::declaredEncodingName(QByteArrayView(m_head.data(), qsizetype(m_head.size())));
        if (!name.isEmpty())
            m_legacy = textscan::legacyEncodingNamed(name);
        const std::string head = std::move(m_head);
        m_head.clear();
        if (!head.empty())
            text(QByteArrayView(head.data(), qsizetype(head.size())));
    }

    void text(QByteArrayView bytes)
    {
        if (m_legacy) {
            const QByteArray decoded = textscan::decodeLegacy(bytes, *m_legacy);
            m_buf.append(decoded.constData(), size_t(decoded.size()));
        } else {
            m_buf.append(bytes.data(), size_t(bytes.size()));
        }
        countUtf8(false);
        if (m_decodedTooLarge)
            return;
        const size_t from = m_entityChecked > kEntityWord ? m_entityChecked - kEntityWord : 0;
        if (guidescan::containsEntityDeclaration(m_buf.data() + from, m_buf.data() + m_buf.size()))
            m_declarations = true;
        m_entityChecked = m_buf.size();
        scanSome();
        compact();
    }

    // The document's size as UTF-8 once malformed bytes become U+FFFD, as the limit counts it.
    void countUtf8(bool final)
    {
        const size_t end = final ? m_buf.size() : completeEnd(m_buf, m_counted, m_buf.size());
        m_utf8Bytes += textscan::utf8LengthAfterReplacement(QByteArrayView(m_buf.data() + m_counted, qsizetype(end - m_counted)));
        m_counted = end;
        if (m_utf8Bytes > m_limit) {
            if (m_form != Form::gzip)
                tooLarge();
            m_decodedTooLarge = true; // a broken stream would still be reported first
        }
    }

    // Scans what has come, in windows of at most kMaxConstruct bytes past the last point the
    // scanner stopped at: a tag, comment or section that does not end within one never will.
    void scanSome(bool force = false)
    {
        if (m_declarations || m_scanFailed || (!force && m_buf.size() < m_scanWhen))
            return;
        for (;;) {
            const size_t end = std::min(m_buf.size(), m_scanPos + size_t(kMaxConstruct));
            qsizetype done = 0;
            try {
                done = m_scanner.scan(m_buf.data() + m_scanPos, m_buf.data() + end, false);
            } catch (const SourceException&) {
                // Reported at the end, unless a check that comes first in the order fails meanwhile.
                m_scanFailed = true;
                return;
            }
            m_scanPos += size_t(done);
            if (end == m_buf.size())
                break;
            if (done == 0) {
                m_scanFailed = true;
                return;
            }
        }
        // Something unfinished is scanned again only once it may have doubled (or filled a window).
        const size_t pending = m_buf.size() - m_scanPos;
        m_scanWhen = std::min(m_buf.size() + std::max(pending, kMinRescan), m_scanPos + size_t(kMaxConstruct) + 1);
    }

    void compact()
    {
        const bool scanning = !m_declarations && !m_scanFailed;
        size_t drop = std::min(m_counted, m_entityChecked > kEntityWord ? m_entityChecked - kEntityWord : 0);
        if (scanning)
            drop = std::min(drop, m_scanPos);
        if (drop < kMiB || drop * 2 < m_buf.size())
            return;
        m_buf.erase(0, drop);
        m_counted -= drop;
        m_entityChecked -= drop;
        m_scanPos = scanning ? m_scanPos - drop : 0;
        m_scanWhen = m_scanWhen > drop ? m_scanWhen - drop : 0;
    }

    const qint64 m_limit;
    const qint64 m_sizeHint;
    GuideIndexBuilder m_builder;
    guidescan::Scanner m_scanner;

    Form m_form = Form::unknown;
    std::string m_first; // the first bytes, until the form is known
    z_stream m_z{};
    bool m_zInit = false;
    bool m_memberEnded = false, m_gzipBroken = false, m_ignoreRest = false;
    std::string m_trail; // after a member, until it shows whether another one follows
    std::string m_out;   // inflated step

    qint64 m_docBytes = 0;
    bool m_decided = false; // the encoding
    std::string m_head;     // the document's start, until the encoding is known
    std::optional<textscan::LegacyEncoding> m_legacy;

    std::string m_buf; // the window of text being scanned
    size_t m_scanPos = 0, m_counted = 0, m_entityChecked = 0, m_scanWhen = 0;
    qint64 m_utf8Bytes = 0;
    bool m_decodedTooLarge = false, m_declarations = false, m_scanFailed = false;
};

GuideStreamReader::GuideStreamReader(qint64 limitBytes, qint64 sizeHint)
    : d(std::make_unique<Impl>(limitBytes, sizeHint))
{
}

GuideStreamReader::~GuideStreamReader() = default;

void GuideStreamReader::feed(QByteArrayView bytes)
{
    d->feed(bytes);
}

GuideIndex GuideStreamReader::finish()
{
    return d->finish();
}

GuideIndex readGuideIndex(QIODevice& device, qint64 limitBytes, qint64 chunk)
{
    GuideStreamReader reader(limitBytes, device.isSequential() ? 0 : device.size());
    QByteArray buffer(qsizetype(chunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), chunk);
        if (n < 0)
            throw SourceException(QStringLiteral("The guide could not be read."));
        if (n == 0 && (device.atEnd() || !device.waitForReadyRead(-1)))
            break;
        reader.feed(QByteArrayView(buffer.constData(), qsizetype(n)));
    }
    return reader.finish();
}

GuideIndex readGuideIndex(QByteArrayView bytes, qint64 limitBytes)
{
    GuideStreamReader reader(limitBytes, bytes.size());
    for (qsizetype at = 0; at < bytes.size(); at += kMiB)
        reader.feed(bytes.sliced(at, std::min<qsizetype>(kMiB, bytes.size() - at)));
    return reader.finish();
}

} // namespace lumora
