#pragma once

// Several texts of one catalog item in one allocation. Each QString points into the block and
// holds a reference to it, so an item costs one allocation for its texts instead of one per text
// (a 250k catalog has over a million of them). Every text is followed by a terminating zero, as in
// a QString's own data. The texts behave as any QString: one that is changed while another text
// still uses the block gets its own copy first; the block is freed with its last text.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace lumora {

class PackedTexts
{
public:
    static constexpr int kMaxTexts = 8;

    // Each returns the index to take() the text by once build() has run. The viewed bytes and
    // texts must stay valid until build().
    int addUtf8(QByteArrayView utf8);     // decoded as QString::fromUtf8 decodes
    int addLatin1(QByteArrayView latin1); // one unit per byte
    int add(QStringView text);

    void build();
    QString take(int index) { return std::move(m_texts[index]); }

private:
    enum class Form : unsigned char { utf8, latin1, utf16 };
    struct Piece
    {
        Form form;
        const void* data;
        qsizetype size;
    };
    int push(Form form, const void* data, qsizetype size);

    Piece m_pieces[kMaxTexts];
    int m_count = 0;
    QString m_texts[kMaxTexts];
};

// Writes the UTF-16 form of well-formed UTF-8 at `out` and returns its end, or nullptr where
// QString::fromUtf8 would give something else (malformed bytes, a leading byte order mark).
// `out` must have room for utf8.size() units.
char16_t* widenUtf8(QByteArrayView utf8, char16_t* out);

} // namespace lumora
