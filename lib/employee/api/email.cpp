/*
 * Checks that a text is one mailbox and takes the address out of it, reading left to right with a
 * cursor that never backs up. `bareAddress` first tries the whole text as an address, then starts
 * again with a fresh cursor for the form with a display name and angle brackets. The readers only
 * report success and move on; the address itself is cut from the text by position.
 */
#include "lib/employee/api/email.hpp"

#include "lib/core/support/text.hpp"

#include <cctype>
#include <cstring>

namespace veltmark::employee {

namespace {

bool isAtext(unsigned char c) {
    // Letters, digits, the specials an atom allows, and UTF-8 beyond ASCII.
    return std::isalnum(c) != 0 || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr || c >= 0x80;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// A cursor over the text; each reader consumes what it accepts and leaves
/// the position where it stopped.
class Cursor {
public:
    explicit Cursor(std::string_view s) : m_s(s) {}

    bool done() const { return m_pos >= m_s.size(); }
    char peek() const { return done() ? '\0' : m_s[m_pos]; }
    std::size_t pos() const { return m_pos; }
    std::string_view from(std::size_t start) const { return m_s.substr(start, m_pos - start); }

    void skipBlanks() {
        while (!done() && isBlank(m_s[m_pos])) {
            ++m_pos;
        }
    }
    bool take(char c) {
        // `peek` gives '\0' at the end of the text, so the `done` check keeps the end from passing
        // for a real character.
        if (peek() == c && !done()) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool atom() {
        std::size_t start = m_pos;
        while (!done() && isAtext(static_cast<unsigned char>(m_s[m_pos]))) {
            ++m_pos;
        }
        return m_pos > start;
    }
    /// atom *("." atom)
    bool dotAtom() {
        if (!atom()) {
            return false;
        }
        // A dot must have an atom on both sides, so "ann.lee" passes while ".ann", "ann." and
        // "ann..lee" fail.
        while (peek() == '.') {
            ++m_pos;
            if (!atom()) {
                return false;
            }
        }
        return true;
    }
    /// A quoted string with backslash escapes, not empty of content rules.
    bool quotedString() {
        if (!take('"')) {
            return false;
        }
        while (!done()) {
            char c = m_s[m_pos++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                if (done()) {
                    return false;
                }
                // Steps over the escaped character unread, so in "\"a\\\"b\"" the inner quote does
                // not end the string.
                ++m_pos;
            } else if (c == '\r' || c == '\n') {
                return false;
            }
        }
        return false;
    }
    /// "[" dtext "]"
    bool domainLiteral() {
        if (!take('[')) {
            return false;
        }
        while (!done()) {
            char c = m_s[m_pos++];
            if (c == ']') {
                return true;
            }
            if (c == '[' || c == '\\' || isBlank(c)) {
                return false;
            }
        }
        return false;
    }
    /// local-part "@" domain
    bool addrSpec() {
        if (!(peek() == '"' ? quotedString() : dotAtom())) {
            return false;
        }
        if (!take('@')) {
            return false;
        }
        return peek() == '[' ? domainLiteral() : dotAtom();
    }
    /// 1*(atom / quoted-string / ".") separated by blanks
    bool phrase() {
        bool any = false;
        for (;;) {
            skipBlanks();
            if (peek() == '"') {
                if (!quotedString()) {
                    return false;
                }
            } else if (peek() == '.') {
                ++m_pos;
            } else if (!atom()) {
                // Stops at the first character that fits no part of a name, normally the '<', and
                // succeeds only if something was read before it.
                return any;
            }
            any = true;
        }
    }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

} // namespace

std::optional<std::string> bareAddress(std::string_view input) {
    std::string_view s = text::trim(input);
    if (s.empty()) {
        return std::nullopt;
    }
    {
        Cursor c(s);
        if (c.addrSpec() && c.done()) {
            return std::string(s);
        }
    }
    Cursor c(s);
    c.phrase(); // the display name is optional
    c.skipBlanks();
    if (!c.take('<')) {
        return std::nullopt;
    }
    std::size_t start = c.pos();
    if (!c.addrSpec()) {
        return std::nullopt;
    }
    // Copied before '>' is taken, while the cursor still stands right behind the address.
    std::string address(c.from(start));
    if (!c.take('>')) {
        return std::nullopt;
    }
    c.skipBlanks();
    // Anything after the '>' makes the text more than one mailbox, such as a second address after
    // a comma.
    if (!c.done()) {
        return std::nullopt;
    }
    return address;
}

} // namespace veltmark::employee
