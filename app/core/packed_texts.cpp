#include "core/packed_texts.h"

#include <QtGlobal>

#include <cstring>
#include <new>

// build() makes QStrings that point into one shared QArrayData block through QString's
// data-pointer constructor: it relies on how Qt lays out and counts that block (header, begin,
// size; a reference per text). Verified on Qt 6.4 only (tst_packed_texts, the parser and cache
// tests under the sanitizers). A later Qt must be checked the same way before this bound moves:
// a changed layout would corrupt memory rather than fail a test.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0),
              "PackedTexts relies on Qt's QString data layout: verify it on this Qt version, then widen the check");
static_assert(sizeof(QString::DataPointer) == 3 * sizeof(void*), "QString data pointer is no longer header, begin, size");

namespace lumora {

char16_t* widenUtf8(QByteArrayView utf8, char16_t* out)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return nullptr; // fromUtf8 drops a leading byte order mark
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        // ASCII runs 8 bytes at a time.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                out[i] = char16_t(p[i]);
            p += 8;
            out += 8;
        }
        if (p == end)
            break;
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++p;
            continue;
        }
        const auto follow = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c < 0xE0 && follow(1)) {
            *out++ = char16_t((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c >= 0xE0 && c < 0xF0 && follow(1) && follow(2)) {
            const unsigned cp = (c & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))
                return nullptr;
            *out++ = char16_t(cp);
            p += 3;
        } else if (c >= 0xF0 && c < 0xF5 && follow(1) && follow(2) && follow(3)) {
            const unsigned cp = (c & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return nullptr;
            *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            p += 4;
        } else {
            return nullptr;
        }
    }
    return out;
}

int PackedTexts::push(Form form, const void* data, qsizetype size)
{
    Q_ASSERT(m_count < kMaxTexts);
    m_pieces[m_count] = Piece{form, data, size};
    return m_count++;
}

int PackedTexts::addUtf8(QByteArrayView utf8)
{
    return push(Form::utf8, utf8.data(), utf8.size());
}

int PackedTexts::addLatin1(QByteArrayView latin1)
{
    return push(Form::latin1, latin1.data(), latin1.size());
}

int PackedTexts::add(QStringView text)
{
    return push(Form::utf16, text.utf16(), text.size());
}

void PackedTexts::build()
{
    // UTF-16 is never longer than the UTF-8 it comes from.
    qsizetype capacity = 0;
    for (int i = 0; i < m_count; ++i)
        capacity += m_pieces[i].size + 1;
    auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity);
    if (!header)
        throw std::bad_alloc();
    const QString::DataPointer block(header, data, 0); // the builder's reference, dropped at the end
    char16_t* out = data;
    for (int i = 0; i < m_count; ++i) {
        const Piece& piece = m_pieces[i];
        char16_t* end = nullptr;
        switch (piece.form) {
        case Form::utf8:
            end = widenUtf8(QByteArrayView(static_cast<const char*>(piece.data), piece.size), out);
            if (!end) {
                m_texts[i] = QString::fromUtf8(static_cast<const char*>(piece.data), piece.size);
                continue;
            }
            break;
        case Form::latin1: {
            const auto* bytes = static_cast<const unsigned char*>(piece.data);
            for (qsizetype k = 0; k < piece.size; ++k)
                out[k] = char16_t(bytes[k]);
            end = out + piece.size;
            break;
        }
        case Form::utf16:
            if (piece.size > 0)
                std::memcpy(out, piece.data, size_t(piece.size) * sizeof(char16_t));
            end = out + piece.size;
            break;
        }
        *end = u'\0';
        header->ref();
        m_texts[i] = QString(QString::DataPointer(header, out, end - out));
        out = end + 1;
    }
    m_count = 0;
}

} // namespace lumora
