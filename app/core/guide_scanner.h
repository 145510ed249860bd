#pragma once

// The XMLTV scanner both guide readers share: the whole-document one (core/epg_parser.h) hands it
// the document at once, the streaming one (core/guide_stream.h) piece by piece. A piece may end
// anywhere: the scanner stops at the last point it can resume from and says how far it got.

#include "core/iso_time.h"

#include <QByteArrayView>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::guidescan {

// Stop time of a programme that did not say when it ends.
inline constexpr Millis kOpenEnded = std::numeric_limits<Millis>::min();

inline constexpr const char* kDeclarations = "The guide contains unsupported XML declarations.";
inline constexpr const char* kInvalid = "The guide is not valid XMLTV.";

[[noreturn]] void fail(const char* message);
[[noreturn]] void invalid();

// What the scanner found, in document order. Texts are UTF-8 as written (malformed bytes kept),
// title and description trimmed; `stop` is kOpenEnded when the programme gave none.
class Sink
{
public:
    virtual ~Sink() = default;
    // A usable programme: channel and title not empty, start valid, stop (when given) after it.
    virtual void programme(QByteArrayView channel, QByteArrayView title, QByteArrayView desc, Millis start,
                           Millis stop) = 0;
    // A channel definition (a `channel` child of the root) with a non-empty id, and each of its
    // display names.
    virtual void channel(QByteArrayView id) { Q_UNUSED(id); }
    virtual void channelName(QByteArrayView id, QByteArrayView name)
    {
        Q_UNUSED(id);
        Q_UNUSED(name);
    }
};

// "<!ENTITY" in any letter case, anywhere (even in comments or character data).
bool containsEntityDeclaration(const char* p, const char* e);
// The encoding an XML declaration at the start of `doc` names, as its raw name, or empty.
QByteArrayView declaredEncodingName(QByteArrayView doc);

class Scanner
{
public:
    // `maxDepth` bounds the open elements (0: no bound).
    explicit Scanner(Sink& sink, int maxDepth = 0) : m_sink(sink), m_maxDepth(maxDepth) {}

    // Scans [b, e), continuing where the last call stopped; b must be where that call said it
    // stopped (the first call: the document's first byte). With `final` the document ends at e;
    // otherwise more may follow. Returns how many bytes of [b, e) are done with: a later call
    // starts at b + that. Throws SourceException on a malformed document.
    qsizetype scan(const char* b, const char* e, bool final);
    // Whether the whole document has been read (only after a final scan).
    bool finished() const { return m_phase == Phase::done; }

private:
    enum class Phase { prolog, content, epilog, done };
    enum class Field { none, title, desc, displayName };
    struct Capture
    {
        int programme = -1;
        Field field = Field::none;
    };
    struct Frame
    {
        quint32 nameAt; // in m_names
        quint32 nameLength;
        int programme; // index into m_open when this element is a programme, else -1
        Capture capture;
        bool channel; // a channel definition (child of the root)
    };
    struct OpenProgramme
    {
        std::string channel, start, stop, title, desc;
        bool hasTitle = false, hasDesc = false;
    };
    struct NeedMore
    {
    };

    [[noreturn]] void ranOut();
    void needLookahead(qsizetype n);
    void mark();
    void skipSpace();
    std::string_view name();
    void prolog();
    void epilog();
    void processingInstruction(const char* docStart);
    void comment();
    void doctypeDeclaration();
    void reference(std::string* out);
    void literalAmpersand(std::string* out);
    std::string* target(const Capture& c);
    void element();
    void attributeValue(std::string* out);
    void content();
    void endTag();
    void finishProgramme();
    std::string_view frameName(const Frame& f) const { return std::string_view(m_names).substr(f.nameAt, f.nameLength); }

    Sink& m_sink;
    const int m_maxDepth;
    Phase m_phase = Phase::prolog;
    bool m_final = false;
    const char* m_p = nullptr;
    const char* m_e = nullptr;
    const char* m_mark = nullptr;
    size_t m_markOpenCount = 0;
    std::vector<Frame> m_stack;
    std::string m_names; // names of the open elements, one after another
    std::vector<OpenProgramme> m_open;
    size_t m_openCount = 0;
    std::vector<std::string_view> m_attrNames;
    std::string m_channelId, m_displayName;
};

} // namespace lumora::guidescan
