/*
 * Reads XMLTV text in one forward pass and reports channels and programmes to a Sink without
 * building a tree. scan() runs prolog, content and epilog in that order; element() and endTag()
 * keep a stack of open elements, whose frames say which string their text goes to. m_p is the
 * reading position, m_mark the last point to resume from. When a non-final piece runs out,
 * NeedMore unwinds to scan(), which falls back to the mark. State that a second reading would
 * spoil may therefore change only once a construct is complete.
 */
#include "core/guide_scanner.h"

#include "core/catalog_types.h"
#include "core/epg_parser.h"
#include "core/epg_text.h"

#include <array>
#include <cstring>

namespace lumora::guidescan {

void fail(const char* message)
{
    throw SourceException(QString::fromLatin1(message));
}

void invalid()
{
    fail(kInvalid);
}

namespace {

// Bit flags, as one byte can belong to several classes: a CR is kTextStop, kAttrStop and kSpace at
// once, while a tab ends an attribute run but not a text run.
enum : unsigned char {
    kNameStart = 1,
    kNameChar = 2,
    kTextStop = 4, // ends a plain run of character data
    kAttrStop = 8, // ends a plain run inside an attribute value
    kSpace = 16,
};

constexpr std::array<unsigned char, 256> makeTable()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        // Bytes from 0x80 up count as name characters, so names in UTF-8 pass without being
        // decoded.
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        if (start)
            t[c] |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            t[c] |= kNameChar;
        if (c < 0x20 && c != '\t' && c != '\n')
            t[c] |= kTextStop | kAttrStop; // control characters and CR
        // ']' ends a text run only so that content() can look for "]]>", which character data may
        // not contain.
        if (c == '<' || c == '&' || c == ']')
            t[c] |= kTextStop;
        // Both quotes end the run, whichever one delimits the value; attributeValue() tells them
        // apart.
        if (c == '<' || c == '&' || c == '"' || c == '\'' || c == '\t' || c == '\n')
            t[c] |= kAttrStop;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            t[c] |= kSpace;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kTable = makeTable();

inline bool is(char c, unsigned char cls)
{
    // The cast matters where char is signed: byte 0xC3 would otherwise index the table at -61.
    return kTable[static_cast<unsigned char>(c)] & cls;
}

bool isXmlChar(quint32 c)
{
    // Leaves out the surrogates 0xD800 to 0xDFFF, 0xFFFE, 0xFFFF and the control characters other
    // than tab, LF and CR.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that passed isXmlChar(). Example: 0xE9 takes the two-byte branch and gives
// 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, quint32 c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool startsWith(const char* p, const char* e, std::string_view s)
{
    // False also when fewer bytes remain than s holds, so callers wait with needLookahead() before
    // they take a mismatch as final.
    return size_t(e - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

const char* find(const char* p, const char* e, std::string_view s)
{
    const void* r = memmem(p, size_t(e - p), s.data(), s.size());
    return r ? static_cast<const char*>(r) : nullptr;
}

// Characters that may not appear in markup-free runs (comments, PIs, CDATA).
void checkChars(const char* p, const char* e)
{
    for (; p < e; ++p) {
        // kTextStop also covers '<', '&', ']' and CR, which are plain data in these runs; what
        // remains after excluding them is the forbidden control characters.
        if (is(*p, kTextStop) && *p != '<' && *p != '&' && *p != ']' && *p != '\r')
            invalid();
    }
}

QByteArrayView view(const std::string& s)
{
    return QByteArrayView(s.data(), qsizetype(s.size()));
}

// The longest markup opening the scanner tells apart ("<![CDATA[", "<!DOCTYPE").
constexpr qsizetype kLongestOpening = 9;

} // namespace

// A declaration cut off at e is not found. A caller that checks text in pieces has to start each
// check 7 bytes back, because "<!ENTIT" may end one piece and "Y" begin the next.
bool containsEntityDeclaration(const char* p, const char* e)
{
    // Looks for the '!' (rare in a guide) rather than "<!": memchr runs many bytes at a time,
    // a two-byte memmem one.
    for (const char* q = p + 1; q < e;) {
        const char* bang = static_cast<const char*>(std::memchr(q, '!', size_t(e - q)));
        if (!bang)
            return false;
        // The search starts at p + 1, so bang[-1] is always inside the range.
        q = bang + 1;
        if (bang[-1] != '<')
            continue;
        static constexpr char kWord[] = "ENTITY";
        // Seven bytes are the '!' and the six letters; with fewer left the loop below would read
        // past e.
        bool hit = e - bang >= 7;
        // Clearing bit 0x20 turns a lower-case letter into its capital, so 'e' (0x65) compares as
        // 'E' (0x45).
        for (int i = 0; hit && i < 6; ++i)
            hit = (bang[1 + i] & ~0x20) == kWord[i];
        if (hit)
            return true;
    }
    return false;
}

// The result points into doc and lives no longer than it. Leading white space is accepted, but a
// declaration whose "?>" does not lie within 1024 bytes of its "<?xml" counts as absent.
QByteArrayView declaredEncodingName(QByteArrayView doc)
{
    const char* p = doc.data();
    const char* e = p + doc.size();
    while (p < e && is(*p, kSpace))
        ++p;
    if (!startsWith(p, e, "<?xml") || e - p < 6 || !is(p[5], kSpace))
        return {};
    const char* close = find(p, std::min(e, p + 1024), "?>");
    if (!close)
        return {};
    const char* at = find(p, close, "encoding");
    if (!at)
        return {};
    at += 8;
    while (at < close && is(*at, kSpace))
        ++at;
    if (at >= close || *at != '=')
        return {};
    ++at;
    while (at < close && is(*at, kSpace))
        ++at;
    if (at >= close || (*at != '"' && *at != '\''))
        return {};
    const char quote = *at++;
    const void* end = std::memchr(at, quote, size_t(close - at));
    if (!end)
        return {};
    return QByteArrayView(at, static_cast<const char*>(end) - at);
}

// --- resuming ------------------------------------------------------------------------------------

qsizetype Scanner::scan(const char* b, const char* e, bool final)
{
    // Pointers from the previous call are worthless, as the caller may have moved its buffer; only
    // the phase, the stacks and the collected strings carry over.
    m_p = m_mark = b;
    m_e = e;
    m_final = final;
    // Matches m_mark: the two are saved and restored as a pair.
    m_markOpenCount = m_openCount;
    try {
        if (m_phase == Phase::prolog) {
            // The prolog is read again from the document's start until the root's start tag is
            // complete: it is short, and the XML declaration's place is checked against the start.
            if (startsWith(m_p, m_e, "\xEF\xBB\xBF"))
                m_p += 3;
            prolog();
            // Opens the root. For an empty "<tv/>" nothing is pushed, so content() returns at once
            // and the epilog follows.
            element();
            m_phase = Phase::content;
            mark();
        }
        // Tested with separate ifs, so one call can pass through all phases when the whole
        // document is there.
        if (m_phase == Phase::content) {
            content();
            m_phase = Phase::epilog;
            mark();
        }
        if (m_phase == Phase::epilog) {
            epilog();
            m_phase = Phase::done;
            mark();
        }
    } catch (const NeedMore&) {
        // An element cut off midway may already have taken a slot in m_open; giving it back lets
        // the next reading take the same slot. SourceException is not caught and reaches the
        // caller.
        m_openCount = m_markOpenCount;
    }
    return m_mark - b;
}

// The input ended inside something: with more to come, stop at the last mark; at the document's
// end, the document is malformed.
void Scanner::ranOut()
{
    if (!m_final)
        throw NeedMore{};
    invalid();
}

// Decisions that look up to n bytes ahead wait for them while more input may follow.
void Scanner::needLookahead(qsizetype n)
{
    // In a final scan this does nothing, so the code after it must still cope with fewer than n
    // bytes.
    if (!m_final && m_e - m_p < n)
        throw NeedMore{};
}

void Scanner::mark()
{
    m_mark = m_p;
    m_markOpenCount = m_openCount;
}

// --- the grammar ---------------------------------------------------------------------------------

void Scanner::skipSpace()
{
    while (m_p < m_e && is(*m_p, kSpace))
        ++m_p;
}

// The view points into the current piece and is valid only during this scan() call. Names of open
// elements are therefore copied into m_names.
std::string_view Scanner::name()
{
    const char* b = m_p;
    if (m_p >= m_e)
        ranOut();
    if (!is(*m_p, kNameStart))
        invalid();
    while (m_p < m_e && is(*m_p, kNameChar))
        ++m_p;
    // The name may go on in the next piece ("prog", then "ramme"), so reaching the end never
    // completes it.
    if (m_p >= m_e)
        ranOut(); // nothing in a document ends with a name
    return std::string_view(b, size_t(m_p - b));
}

void Scanner::prolog()
{
    const char* docStart = m_p;
    bool doctype = false;
    for (;;) {
        skipSpace();
        if (m_p >= m_e)
            ranOut(); // no root element
        needLookahead(kLongestOpening);
        if (startsWith(m_p, m_e, "<?")) {
            processingInstruction(docStart);
        } else if (startsWith(m_p, m_e, "<!--")) {
            comment();
        } else if (startsWith(m_p, m_e, "<!DOCTYPE")) {
            if (doctype)
                invalid();
            doctype = true;
            doctypeDeclaration();
        } else if (*m_p == '<' && m_p + 1 < m_e && is(m_p[1], kNameStart)) {
            // Leaves m_p on the '<', where element() expects it.
            return;
        } else {
            invalid();
        }
    }
}

void Scanner::epilog()
{
    for (;;) {
        skipSpace();
        // Finished comments, instructions and white space are not read again, unlike in the
        // prolog.
        mark();
        if (m_p >= m_e) {
            // More white space or comments may still come, so only a final scan can leave the
            // epilog and reach Phase::done.
            if (!m_final)
                throw NeedMore{};
            return;
        }
        needLookahead(4);
        if (startsWith(m_p, m_e, "<?"))
            processingInstruction(nullptr);
        else if (startsWith(m_p, m_e, "<!--"))
            comment();
        else
            invalid();
    }
}

// The XML declaration is only allowed before anything but white space.
void Scanner::processingInstruction(const char* docStart)
{
    // docStart is null outside the prolog, and there a target spelling "xml" in any letter case is
    // refused.
    const char* before = m_p;
    m_p += 2;
    const std::string_view target = name();
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
        if (!docStart)
            invalid();
        for (const char* q = docStart; q < before; ++q) {
            if (!is(*q, kSpace))
                invalid();
        }
    }
    needLookahead(2);
    if (startsWith(m_p, m_e, "?>")) {
        m_p += 2;
        return;
    }
    if (m_p >= m_e)
        ranOut();
    if (!is(*m_p, kSpace))
        invalid();
    const char* end = find(m_p, m_e, "?>");
    if (!end)
        ranOut();
    checkChars(m_p, end);
    m_p = end + 2;
}

void Scanner::comment()
{
    const char* body = m_p + 4;
    const char* dashes = find(body, m_e, "--");
    // The byte after the dashes decides whether the comment ends, so it must have arrived too.
    if (!dashes || dashes + 2 >= m_e)
        ranOut();
    // XML forbids "--" inside a comment: "<!-- a -- b -->" fails here.
    if (dashes[2] != '>')
        invalid();
    checkChars(body, dashes);
    m_p = dashes + 3;
}

// Nothing in the DTD is used: it is skipped with quoted literals, comments and the internal
// subset respected.
void Scanner::doctypeDeclaration()
{
    m_p += 9;
    if (m_p >= m_e)
        ranOut();
    if (!is(*m_p, kSpace))
        invalid();
    skipSpace();
    name();
    bool subset = false;
    while (m_p < m_e) {
        const char c = *m_p;
        // A '>' or ']' inside a literal must not end the declaration or its subset.
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(m_p + 1, c, size_t(m_e - m_p - 1));
            if (!close)
                ranOut();
            m_p = static_cast<const char*>(close) + 1;
        } else if (c == '<' && (needLookahead(4), startsWith(m_p, m_e, "<!--"))) {
            comment();
        } else if (c == '[' && !subset) {
            subset = true;
            ++m_p;
        } else if (c == ']' && subset) {
            subset = false;
            ++m_p;
        } else if (c == '>' && !subset) {
            ++m_p;
            return;
        } else {
            if (is(c, kTextStop) && c != '<' && c != '&' && c != ']' && c != '\r')
                invalid();
            ++m_p;
        }
    }
    ranOut();
}

// At '&': decodes one reference into out (when given). An '&' that does not start a complete
// reference is the character itself: real guides carry "Sport & More" unescaped, and one such
// name must not cost the whole guide. Named references other than the five predefined ones
// (declared, maybe, in a DTD we never read) are kept as written. Nothing that holds a reference
// may end the document, so running out of input inside one is running out.
void Scanner::reference(std::string* out)
{
    const char* b = m_p;
    const char* q = b + 1;
    if (q >= m_e)
        ranOut();
    if (*q == '#') {
        ++q;
        int base = 10;
        if (q < m_e && *q == 'x') {
            base = 16;
            ++q;
        }
        quint32 cp = 0;
        int digits = 0;
        bool tooLarge = false;
        for (; q < m_e; ++q, ++digits) {
            const char c = *q;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                d = (c | 0x20) - 'a' + 10;
            else
                break;
            // Example: "&#233;" builds 2, 23, 233, and appendUtf8() then writes C3 A9.
            cp = cp * quint32(base) + quint32(d);
            tooLarge = tooLarge || cp > 0x10FFFF;
            if (tooLarge)
                cp = 0x110000; // stays out of range without overflowing
        }
        if (q >= m_e)
            ranOut();
        // "&#;" and "&#12 " end up here: only the '&' is consumed, and the rest is read again as
        // ordinary text.
        if (*q != ';' || digits == 0)
            return literalAmpersand(out);
        if (tooLarge || !isXmlChar(cp))
            invalid(); // a complete reference to a character XML does not allow
        m_p = q + 1;
        if (out)
            appendUtf8(*out, cp);
        return;
    }
    if (!is(*q, kNameStart))
        return literalAmpersand(out);
    const char* nameBegin = q;
    while (q < m_e && is(*q, kNameChar))
        ++q;
    if (q >= m_e)
        ranOut();
    if (*q != ';')
        return literalAmpersand(out);
    const std::string_view n(nameBegin, size_t(q - nameBegin));
    // m_p moves and out grows only after the ';' has been seen, so a reference split between
    // pieces is decoded once, from its '&'.
    m_p = q + 1;
    const char* replacement = nullptr;
    if (n == "lt")
        replacement = "<";
    else if (n == "gt")
        replacement = ">";
    else if (n == "amp")
        replacement = "&";
    else if (n == "apos")
        replacement = "'";
    else if (n == "quot")
        replacement = "\"";
    if (out) {
        if (replacement)
            out->append(replacement);
        else
            out->append(b, size_t(m_p - b));
    }
}

void Scanner::literalAmpersand(std::string* out)
{
    ++m_p;
    if (out)
        out->push_back('&');
}

std::string* Scanner::target(const Capture& c)
{
    // Tested before the index, since a display name belongs to no programme and its capture
    // carries -1.
    if (c.field == Field::displayName)
        return &m_displayName;
    if (c.programme < 0)
        return nullptr;
    // The pointer returned goes stale when m_open grows, so it must be fetched again after an
    // element is opened.
    OpenProgramme& p = m_open[size_t(c.programme)];
    return c.field == Field::title ? &p.title : &p.desc;
}

// At '<' + name start. Everything it changes besides the programme it opens is changed at the
// end, so that an element cut by the end of the input can be read again from its '<'.
void Scanner::element()
{
    ++m_p;
    const std::string_view tag = name();
    const Frame* parent = m_stack.empty() ? nullptr : &m_stack.back();
    if (!parent && tag != "tv")
        invalid(); // well-formed, but an HTML page or a feed rather than a guide
    // Inheriting the parent's capture sends text of markup nested in a title to that same title.
    Frame frame{0, quint32(tag.size()), -1, parent ? parent->capture : Capture{}, false};
    Field claims = Field::none; // a field of the enclosing programme this element provides
    if (parent && parent->programme >= 0) {
        const OpenProgramme& owner = m_open[size_t(parent->programme)];
        // The first title or desc wins. A later one claims nothing and inherits the programme's
        // capture, so its text is not added to the first.
        if (tag == "title" && !owner.hasTitle)
            claims = Field::title;
        else if (tag == "desc" && !owner.hasDesc)
            claims = Field::desc;
        if (claims != Field::none)
            frame.capture = {parent->programme, claims};
    }
    const bool displayName = parent && parent->channel && tag == "display-name";
    if (displayName) {
        frame.capture = {-1, Field::displayName};
        // Clearing this early is harmless: a second reading of the element clears it again before
        // any of its text arrives.
        m_displayName.clear();
    }
    // The stack holds only the root at this point, because the new element is pushed last.
    frame.channel = m_stack.size() == 1 && tag == "channel";
    if (frame.channel)
        m_channelId.clear();
    const bool programme = tag == "programme";
    if (programme) {
        frame.programme = int(m_openCount);
        // Slots of finished programmes are reused along with their strings' memory; m_openCount,
        // not m_open.size(), tells how many are in use.
        if (m_open.size() <= m_openCount)
            m_open.emplace_back();
        OpenProgramme& p = m_open[m_openCount++];
        p.channel.clear();
        p.start.clear();
        p.stop.clear();
        p.title.clear();
        p.desc.clear();
        p.hasTitle = p.hasDesc = false;
    }

    m_attrNames.clear();
    bool empty = false;
    for (;;) {
        const char* ws = m_p;
        skipSpace();
        if (m_p >= m_e)
            ranOut();
        if (*m_p == '>') {
            ++m_p;
            break;
        }
        if (*m_p == '/') {
            if (m_p + 1 >= m_e)
                ranOut();
            if (m_p[1] != '>')
                invalid();
            m_p += 2;
            empty = true;
            break;
        }
        if (m_p == ws)
            invalid(); // attributes are separated by white space
        const std::string_view attr = name();
        // XML allows an attribute name once per element; the views compared here stay valid
        // because all of them come from this call's piece.
        for (const std::string_view& seen : m_attrNames) {
            if (seen == attr)
                invalid();
        }
        m_attrNames.push_back(attr);
        skipSpace();
        if (m_p >= m_e)
            ranOut();
        if (*m_p != '=')
            invalid();
        ++m_p;
        skipSpace();
        std::string* out = nullptr;
        if (programme) {
            OpenProgramme& p = m_open[size_t(frame.programme)];
            if (attr == "channel")
                out = &p.channel;
            else if (attr == "start")
                out = &p.start;
            else if (attr == "stop")
                out = &p.stop;
        } else if (frame.channel && attr == "id") {
            out = &m_channelId;
        }
        attributeValue(out);
    }

    // Reported only with the start tag complete. Nothing below can run out of input, so a channel
    // is not reported twice.
    if (frame.channel && !m_channelId.empty())
        m_sink.channel(view(m_channelId));
    if (claims != Field::none) {
        // Set any earlier, the flag would survive a cut in the tag, and the second reading would
        // take this title for a duplicate. An empty title element sets it as well.
        OpenProgramme& owner = m_open[size_t(parent->programme)];
        (claims == Field::title ? owner.hasTitle : owner.hasDesc) = true;
    }
    if (empty) {
        if (programme)
            finishProgramme();
        return;
    }
    // The new element is not yet in the stack: with a limit of 2, a third open element is refused.
    // Empty elements returned above and are not counted.
    if (m_maxDepth > 0 && m_stack.size() >= size_t(m_maxDepth))
        invalid();
    frame.nameAt = quint32(m_names.size());
    m_names.append(tag);
    m_stack.push_back(frame);
}

void Scanner::attributeValue(std::string* out)
{
    if (m_p >= m_e)
        ranOut();
    if (*m_p != '"' && *m_p != '\'')
        invalid();
    const char quote = *m_p++;
    for (;;) {
        const char* run = m_p;
        while (m_p < m_e && !is(*m_p, kAttrStop))
            ++m_p;
        // A partial value may be left in out when the input ends; element() clears these strings
        // when it reads the tag again.
        if (out)
            out->append(run, size_t(m_p - run));
        if (m_p >= m_e)
            ranOut();
        const char c = *m_p;
        if (c == quote) {
            ++m_p;
            return;
        }
        if (c == '"' || c == '\'') {
            if (out)
                out->push_back(c);
            ++m_p;
        } else if (c == '&') {
            reference(out);
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // Attribute-value normalisation: each line break or tab is one space.
            if (c == '\r')
                needLookahead(2);
            if (out)
                out->push_back(' ');
            ++m_p;
            if (c == '\r' && m_p < m_e && *m_p == '\n')
                ++m_p;
        } else {
            invalid(); // '<' or a control character
        }
    }
}

void Scanner::content()
{
    while (!m_stack.empty()) {
        // Fetched anew after each piece of markup, which may have changed the innermost element or
        // moved the strings in m_open.
        std::string* out = target(m_stack.back().capture);
        for (;;) {
            const char* run = m_p;
            while (m_p < m_e && !is(*m_p, kTextStop))
                ++m_p;
            if (out)
                out->append(run, size_t(m_p - run));
            // The run is already in out, so the mark has to move past it or the text would be
            // appended twice on resuming.
            mark();
            if (m_p >= m_e)
                ranOut(); // unclosed element
            const char c = *m_p;
            if (c == '<')
                break;
            if (c == '&') {
                reference(out);
            } else if (c == ']') {
                // Both this wait and the one for CR come before out is touched, so the character
                // is not added twice.
                needLookahead(3);
                if (startsWith(m_p, m_e, "]]>"))
                    invalid();
                if (out)
                    out->push_back(']');
                ++m_p;
            } else if (c == '\r') {
                needLookahead(2);
                if (out)
                    out->push_back('\n');
                ++m_p;
                if (m_p < m_e && *m_p == '\n')
                    ++m_p;
            } else {
                invalid();
            }
        }
        // Markup.
        needLookahead(kLongestOpening);
        if (m_p + 1 < m_e && m_p[1] == '/') {
            endTag();
        } else if (startsWith(m_p, m_e, "<!--")) {
            comment();
        } else if (startsWith(m_p, m_e, "<![CDATA[")) {
            const char* body = m_p + 9;
            const char* end = find(body, m_e, "]]>");
            // Nothing is copied until the whole section is there, which lets a cut one be read
            // again from its '<'.
            if (!end)
                ranOut();
            checkChars(body, end);
            if (out) {
                for (const char* q = body; q < end; ++q) {
                    // Line ends become LF as in plain text: "a", CR, LF, "b" gives "a", LF, "b".
                    if (*q == '\r') {
                        out->push_back('\n');
                        if (q + 1 < end && q[1] == '\n')
                            ++q;
                    } else {
                        out->push_back(*q);
                    }
                }
            }
            m_p = end + 3;
        } else if (startsWith(m_p, m_e, "<?")) {
            processingInstruction(nullptr);
        } else if (m_p + 1 < m_e && is(m_p[1], kNameStart)) {
            element();
        } else {
            invalid();
        }
        mark();
    }
}

void Scanner::endTag()
{
    m_p += 2;
    const std::string_view tag = name();
    // A copy, because the frame is still needed after pop_back().
    const Frame frame = m_stack.back();
    if (tag != frameName(frame))
        invalid();
    skipSpace();
    if (m_p >= m_e)
        ranOut();
    if (*m_p != '>')
        invalid();
    ++m_p;
    m_stack.pop_back();
    // Names lie in stack order, so cutting at this one's offset removes exactly the innermost.
    m_names.resize(frame.nameAt);
    if (frame.programme >= 0) {
        // Elements nested in a display name inherit its capture; the check on the parent makes
        // only the display name itself report.
        finishProgramme();
    } else if (frame.capture.field == Field::displayName && m_stack.back().channel) {
        const QByteArrayView name = textscan::trimView(view(m_displayName));
        if (!m_channelId.empty() && !name.isEmpty())
            m_sink.channelName(view(m_channelId), name);
    }
}

// Closes the innermost open programme and hands it on when it is usable.
void Scanner::finishProgramme()
{
    // The slot is released first but its strings stay intact until the next programme opens. The
    // sink gets views of them and must copy what it keeps.
    OpenProgramme& p = m_open[--m_openCount];
    if (p.channel.empty())
        return;
    const QByteArrayView title = textscan::trimView(view(p.title));
    if (title.isEmpty())
        return;
    const auto start = parseXmltvTime(view(p.start));
    if (!start)
        return;
    // `stop` is optional: the reader decides where such a programme ends.
    const QByteArrayView stopText = textscan::trimView(view(p.stop));
    Millis stop = kOpenEnded;
    if (!stopText.isEmpty()) {
        const auto parsed = parseXmltvTime(stopText);
        // An unreadable stop, or one not after the start, drops this programme alone; the scan
        // goes on.
        if (!parsed || *start >= *parsed)
            return;
        stop = *parsed;
    }
    m_sink.programme(view(p.channel), title, textscan::trimView(view(p.desc)), *start, stop);
}

} // namespace lumora::guidescan
