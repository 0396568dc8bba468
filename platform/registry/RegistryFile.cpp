/*
 * Reads registry export text into keys and values, writes it back, and edits it in place line by
 * line. ParseLines is the one parser: ParseRegistryFile uses it for the data alone, while
 * TRegistryDocument::Parse also has it record which lines each section and value takes up. The
 * document's edits use those places to change only the lines concerned, then Refresh parses the
 * resulting text again, so that the data and the places match the lines. Line places are therefore
 * good only until the lines change, and several edits within one call work from the end backwards.
 * Key and value names are compared through RegNamesEqual throughout.
 */
#include "platform/registry/RegistryFile.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Folds A to Z only and ignores the locale, so names that differ in the case of a non-ASCII letter
// count as different names.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
    // SplitLines takes off just one '\r' per line; counting it as blank lets trimming remove
    // further ones.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && RegNamesEqual(s.substr(0, prefix.size()), prefix);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// 1 to maxDigits hex digits, nothing else.
bool ParseHexNumber(std::string_view s, size_t maxDigits, uint32_t& out) {
    // With at most 8 digits the shifts below cannot push anything out of the 32 bits. On a bad
    // digit out may already hold part of the number, so callers use it only after success.
    if (s.empty() || s.size() > maxDigits) return false;
    out = 0;
    for (char c : s) {
        int d = HexValue(c);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint32_t>(d);
    }
    return true;
}

// Bytes may have one or two digits and blanks around them: "a, ff" gives {10, 255}. An empty list
// is valid and gives no bytes, but an empty item is not, so "01,,02" and a trailing comma both
// fail.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
    out.clear();
    s = TrimRight(TrimLeft(s));
    if (s.empty()) return true;
    while (true) {
        size_t comma = s.find(',');
        std::string_view item = TrimRight(TrimLeft(s.substr(0, comma)));
        uint32_t b = 0;
        if (!ParseHexNumber(item, 2, b)) return false;
        out.push_back(static_cast<uint8_t>(b));
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// A quoted text starting at s[pos] == '"'. On success pos is just past the closing quote.
bool ParseQuoted(std::string_view s, size_t& pos, std::string& out) {
    out.clear();
    for (size_t i = pos + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        // A backslash escapes only a backslash or a quote; before any other character it stands
        // for itself, so a hand-written "C:\temp" keeps its backslash.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else {
            out += c;
        }
    }
    return false;
}

// The inverse of ParseQuoted: a\b is written as "a\\b" and read back as a\b.
std::string Quote(std::string_view s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

// A REG_SZ that fits a quoted line: one terminating zero, no other control byte.
bool IsPlainText(const std::vector<uint8_t>& data) {
    if (data.empty() || data.back() != 0) return false;
    // The loop stops before the last byte, the terminating zero already checked. A zero or a line
    // break further in would not survive a quoted line, so such data is written in hex.
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] < 0x20) return false;
    return true;
}

std::string HexList(const std::vector<uint8_t>& data) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        s += buf;
    }
    return s;
}

// "A\B\C" gives "A\B", and a path without a backslash gives "", which is what ends the recursion
// of both AddKey methods.
std::string_view Parent(std::string_view path) {
    size_t p = path.rfind('\\');
    return p == std::string_view::npos ? std::string_view() : path.substr(0, p);
}

// path is below ancestor (ancestor\...).
bool IsBelow(std::string_view path, std::string_view ancestor) {
    // The backslash check keeps "A\Bc" from counting as below "A\B"; the size check before it
    // keeps the index in range.
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
           RegNamesEqual(path.substr(0, ancestor.size()), ancestor);
}

}  // namespace

bool RegNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool IsValidKeyPath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    for (size_t i = 0; i < path.size(); ++i) {
        // Without the unsigned type, bytes from 0x80 up could be negative and be refused as
        // control characters.
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // Reading path[i + 1] stays in range because a path ending in a backslash was refused
        // above.
        if (c == '\\' && path[i + 1] == '\\') return false;
    }
    return true;
}

// The empty name is valid: it is the key's unnamed value, written as "@". What is refused are the
// characters that would break the one-line form or put a zero into it.
bool IsValidValueName(std::string_view name) {
    for (char c : name)
        if (c == '\0' || c == '\n' || c == '\r') return false;
    return true;
}

// ---------------------------------------------------------------------------

TRegValue* TRegKeyData::FindValue(std::string_view name) {
    for (auto& v : values)
        if (RegNamesEqual(v.name, name)) return &v;
    return nullptr;
}

const TRegValue* TRegKeyData::FindValue(std::string_view name) const {
    // Shares the search of the non-const overload, which changes nothing; the result becomes const
    // again on return.
    return const_cast<TRegKeyData*>(this)->FindValue(name);
}

void TRegKeyData::SetValue(TRegValue value) {
    if (TRegValue* v = FindValue(value.name)) {
        // Keep the spelling the name already has, as the registry does.
        v->type = value.type;
        v->data = std::move(value.data);
    } else {
        values.push_back(std::move(value));
    }
}

bool TRegKeyData::DeleteValue(std::string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (RegNamesEqual(it->name, name)) {
            // Returns at once, since the erase invalidates the iterator. One removal is enough
            // because SetValue adds no second value under an existing name.
            values.erase(it);
            return true;
        }
    }
    return false;
}

TRegKeyData* TRegistryData::FindKey(std::string_view path) {
    for (auto& k : keys)
        if (RegNamesEqual(k.path, path)) return &k;
    return nullptr;
}

const TRegKeyData* TRegistryData::FindKey(std::string_view path) const {
    return const_cast<TRegistryData*>(this)->FindKey(path);
}

// A key also exists when only a key below it is listed: a lone section for R\A\B makes R\A exist,
// although FindKey(R\A) gives null.
bool TRegistryData::KeyExists(std::string_view path) const {
    for (const auto& k : keys)
        if (RegNamesEqual(k.path, path) || IsBelow(k.path, path)) return true;
    return false;
}

TRegKeyData& TRegistryData::AddKey(std::string_view path) {
    if (TRegKeyData* k = FindKey(path)) return *k;
    // Ancestors below the root first, so a later deletion of the key leaves them.
    std::string_view parent = Parent(path);
    // For R\A\B\C this adds R\A, then R\A\B, then the key itself. The root R gets no entry,
    // because the recursion stops at a parent that has no parent of its own.
    if (!Parent(parent).empty()) AddKey(parent);
    keys.push_back(TRegKeyData{std::string(path), {}});
    // Take the reference as good only until the next key is added.
    return keys.back();
}

bool TRegistryData::DeleteKey(std::string_view path) {
    size_t before = keys.size();
    // Uses the same test as KeyExists, so a key that exists only through the keys below it can be
    // deleted too.
    std::erase_if(keys, [&](const TRegKeyData& k) {
        return RegNamesEqual(k.path, path) || IsBelow(k.path, path);
    });
    return keys.size() != before;
}

// ---------------------------------------------------------------------------

namespace {

// Where the parser found each section and value (for TRegistryDocument).
struct TLayout {
    // Line numbers count from 0 and last is inclusive. It starts at the header and moves to the
    // end of each value read, so comments and blank lines after the last value lie outside the
    // range.
    struct Section {
        std::string path;
        size_t header, last;
    };
    // One entry for each value line read, repeated names included, whereas the parsed data keeps
    // one value per name. first and last differ only for hex data continued over several lines.
    struct Value {
        size_t section;
        std::string name;
        size_t first, last;
    };
    std::vector<Section> sections;
    std::vector<Value> values;
};

// The lines of bytes without their ends (LF or CRLF). A final line end gives no
// empty line of its own; finalEol tells whether there was one.
std::vector<std::string_view> SplitLines(std::string_view bytes, bool& finalEol) {
    // The results are views into bytes, which must outlive them.
    std::vector<std::string_view> lines;
    finalEol = false;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        std::string_view line =
            bytes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) return lines;
        start = nl + 1;
    }
    finalEol = !bytes.empty();
    return lines;
}

bool BlankLines(const std::vector<std::string_view>& lines) {
    for (std::string_view l : lines)
        if (!TrimLeft(l).empty()) return false;
    return true;
}

bool ParseLines(const std::vector<std::string_view>& lines, TRegistryData& out, TLayout* layout,
                std::string& error) {
    out.keys.clear();
    if (BlankLines(lines)) return true;  // an empty store
    // lines[0] exists here, since an empty list already passed as blank. The header must be on the
    // very first line: a blank line before it fails.
    std::string_view header = TrimRight(lines[0]);
    if (header != "Windows Registry Editor Version 5.00" && header != "REGEDIT4") {
        error = "line 1: not a registry file (header missing)";
        return false;
    }

    TRegKeyData* current = nullptr;
    for (size_t n = 1; n < lines.size(); ++n) {
        // Fixed before the hex branch moves n on, so an error in a continued value is reported at
        // the line where that value starts.
        const size_t lineNo = n + 1;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        std::string_view line = TrimRight(TrimLeft(lines[n]));
        if (line.empty() || line.front() == ';') continue;

        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 2) return fail("section without ']'");
            std::string_view path = line.substr(1, line.size() - 2);
            if (!path.empty() && path.front() == '-') return fail("key deletion in a stored state");
            if (!IsValidKeyPath(path)) return fail("invalid key path");
            // No ancestor sections are made up here: the text is kept as it was written.
            current = out.FindKey(path);
            // A section that appears again continues the key already there, so its values are
            // merged with the earlier ones.
            if (!current) current = &out.keys.emplace_back(TRegKeyData{std::string(path), {}});
            // A repeated section still gets a place of its own, because edits must reach every
            // range of lines that belongs to the key.
            if (layout) layout->sections.push_back({current->path, n, n});
            continue;
        }

        if (line.front() != '"' && line.front() != '@') return fail("unexpected text");
        if (!current) return fail("value outside of a section");

        const size_t first = n;
        TRegValue value;
        size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else if (!ParseQuoted(line, pos, value.name)) {
            return fail("unterminated value name");
        }
        if (!IsValidValueName(value.name)) return fail("invalid value name");
        std::string_view rest = TrimLeft(line.substr(pos));
        if (rest.empty() || rest.front() != '=') return fail("'=' expected");
        rest = TrimLeft(rest.substr(1));

        if (!rest.empty() && rest.front() == '"') {
            size_t end = 0;
            std::string text;
            if (!ParseQuoted(rest, end, text)) return fail("unterminated text");
            if (!TrimLeft(rest.substr(end)).empty()) return fail("text after the value");
            value.type = REG_SZ;
            value.data.assign(text.begin(), text.end());
            // The quoted form leaves out the terminating zero, so it is put back to give the bytes
            // WriteString stores.
            value.data.push_back(0);
        } else if (StartsWithNoCase(rest, "dword:")) {
            uint32_t v = 0;
            if (!ParseHexNumber(rest.substr(6), 8, v)) return fail("invalid dword");
            value.type = REG_DWORD;
            // Lowest byte first, the order ReadInteger expects: "dword:00000102" becomes {2, 1, 0,
            // 0}.
            value.data = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        } else if (StartsWithNoCase(rest, "hex")) {
            std::string_view spec = rest.substr(3);
            value.type = REG_BINARY;
            // An explicit type replaces REG_BINARY: in "(2):41,00" the digit between the brackets
            // is the type, and ":41,00" is left for the check below. Empty brackets fail, as a
            // number needs at least one digit.
            if (!spec.empty() && spec.front() == '(') {
                size_t close = spec.find(')');
                if (close == std::string_view::npos ||
                    !ParseHexNumber(spec.substr(1, close - 1), 8, value.type))
                    return fail("invalid value type");
                spec.remove_prefix(close + 1);
            }
            if (spec.empty() || spec.front() != ':') return fail("':' expected");
            std::string list(spec.substr(1));
            // A long list goes on over the next lines after a trailing backslash.
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                // Moves the outer loop's own counter, so the continued lines are not parsed again
                // as values and n ends up as the value's last line.
                if (++n >= lines.size()) return fail("continuation at the end of the file");
                list += TrimRight(TrimLeft(lines[n]));
            }
            if (!ParseHexBytes(list, value.data)) return fail("invalid hex data");
        } else if (rest == "-") {
            return fail("value deletion in a stored state");
        } else {
            return fail("unknown value form");
        }
        // Must run before the move below, which may leave value.name empty.
        if (layout) {
            layout->sections.back().last = n;
            layout->values.push_back({layout->sections.size() - 1, value.name, first, n});
        }
        // When a name is repeated, the later data replaces the earlier, under the spelling that
        // came first.
        current->SetValue(std::move(value));
    }
    return true;
}

// A value as one line of the store's text.
std::string ValueLine(const TRegValue& v) {
    // Picks the form that parses back to the same type and bytes. Data that does not suit its
    // type's short form, such as a REG_DWORD of two bytes or a REG_SZ without its final zero,
    // falls through to hex with the type in brackets.
    std::string s = v.name.empty() ? std::string("@") : Quote(v.name);
    s += '=';
    if (v.type == REG_DWORD && v.data.size() == 4) {
        char buf[16];
        uint32_t x = uint32_t(v.data[0]) | uint32_t(v.data[1]) << 8 | uint32_t(v.data[2]) << 16 |
                     uint32_t(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", x);
        s += buf;
    } else if (v.type == REG_SZ && IsPlainText(v.data)) {
        s += Quote(
            std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
    } else if (v.type == REG_BINARY) {
        s += "hex:" + HexList(v.data);
    } else {
        char buf[24];
        // Even the longest type fits: "hex(", 8 digits, "):" and the final zero take 15 bytes.
        std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
        s += buf + HexList(v.data);
    }
    return s;
}

constexpr char kHeader[] = "Windows Registry Editor Version 5.00";

}  // namespace

// A failure leaves in out the keys read before the error, so its contents count only when this
// returns true.
bool ParseRegistryFile(std::string_view bytes, TRegistryData& out, std::string& error) {
    // The UTF-8 byte order mark has to go first, or the header comparison would fail.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    bool finalEol = false;
    return ParseLines(SplitLines(bytes, finalEol), out, nullptr, error);
}

// Builds the text from the data alone, so comments and the original layout are lost;
// TRegistryDocument::Text keeps them.
std::string SerializeRegistryFile(const TRegistryData& data) {
    std::string s = std::string(kHeader) + "\r\n";
    for (const auto& key : data.keys) {
        s += "\r\n[" + key.path + "]\r\n";
        for (const auto& v : key.values) s += ValueLine(v) + "\r\n";
    }
    return s;
}

// ---------------------------------------------------------------------------

TRegistryDocument::TRegistryDocument() : lines_{kHeader} {}

// Everything is parsed into locals first, so a failure leaves the document as it was.
bool TRegistryDocument::Parse(std::string_view bytes, std::string& error) {
    bool bom = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    if (bom) bytes.remove_prefix(3);
    bool finalEol = false;
    std::vector<std::string_view> lines = SplitLines(bytes, finalEol);
    TRegistryData data;
    TLayout layout;
    if (!ParseLines(lines, data, &layout, error)) return false;
    // A blank file becomes a new document, whose lines already hold the header; otherwise the
    // first key added would make a file without one.
    if (BlankLines(lines)) {
        *this = TRegistryDocument();
        return true;
    }
    bom_ = bom;
    finalEol_ = finalEol;
    // The file's own line ends are kept: CRLF when its first line has one.
    size_t firstEnd = bytes.find('\n');
    // One line end is used for the whole file, so mixed ends come out uniform once it is written.
    // A file without any line end gets LF.
    eol_ = (firstEnd != std::string_view::npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r')
               ? "\r\n"
               : "\n";
    lines_.assign(lines.begin(), lines.end());
    data_ = std::move(data);
    sections_.clear();
    for (auto& sec : layout.sections)
        sections_.push_back({std::move(sec.path), sec.header, sec.last});
    values_.clear();
    for (auto& v : layout.values)
        values_.push_back({v.section, std::move(v.name), v.first, v.last});
    return true;
}

// Must follow every edit of lines_ before the data or the places are used again, as they still
// describe the old lines. The exception leaves UpdateStore's change unfinished, so nothing is
// written to the store.
void TRegistryDocument::Refresh() {
    std::string text = Text();
    std::string error;
    // Every line we write parses; a failure here would be our own fault.
    if (!Parse(text, error)) throw std::logic_error("registry text rewritten unparsable: " + error);
}

// last is inclusive, hence the + 1. The recorded places are not adjusted.
void TRegistryDocument::EraseLines(size_t first, size_t last) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
                 lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

void TRegistryDocument::AddKey(std::string_view path) {
    // FindKey rather than KeyExists: a key known only through the keys below it still needs a
    // section to hold its values.
    if (data_.FindKey(path)) return;
    // Ancestors below the root first, so a later deletion of the key leaves them.
    std::string_view parent = Parent(path);
    if (!Parent(parent).empty()) AddKey(parent);
    // Sets the new section off with a blank line unless the text already ends in one.
    if (!lines_.empty() && !TrimLeft(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(path) + "]");
    finalEol_ = true;
    Refresh();
}

void TRegistryDocument::SetValue(std::string_view keyPath, const TRegValue& value) {
    // Guarantees the section, so FindKey below cannot give null and the search for an insertion
    // point finds a match.
    AddKey(keyPath);
    TRegValue v = value;
    if (const TRegValue* old = data_.FindKey(keyPath)->FindValue(value.name)) v.name = old->name;
    std::string line = ValueLine(v);
    // The last line of that name is the one in force; earlier ones go.
    const ValuePlace* inForce = nullptr;
    for (const ValuePlace& p : values_)
        if (RegNamesEqual(sections_[p.section].path, keyPath) && RegNamesEqual(p.name, v.name))
            inForce = &p;
    if (inForce) {
        size_t at = inForce->first;
        for (size_t i = values_.size(); i-- > 0;) {
            const ValuePlace& p = values_[i];
            if (!RegNamesEqual(sections_[p.section].path, keyPath) ||
                !RegNamesEqual(p.name, v.name))
                continue;
            EraseLines(p.first, p.last);
            // Going backwards, the one in force comes first: the lines before it
            // have not moved yet.
            if (&p == inForce)
                lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
        }
    } else {
        size_t after = 0;
        for (const Section& sec : sections_)
            if (RegNamesEqual(sec.path, keyPath)) after = sec.last;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, line);
    }
    finalEol_ = true;
    Refresh();
}

bool TRegistryDocument::DeleteValue(std::string_view keyPath, std::string_view name) {
    bool found = false;
    // Every line of that name goes; if only the last were erased, an earlier one would come into
    // force again.
    for (size_t i = values_.size(); i-- > 0;) {
        const ValuePlace& p = values_[i];
        if (RegNamesEqual(sections_[p.section].path, keyPath) && RegNamesEqual(p.name, name)) {
            EraseLines(p.first, p.last);
            found = true;
        }
    }
    // Waits until the loop is done, because Refresh rebuilds the values_ it walks through.
    if (found) Refresh();
    return found;
}

bool TRegistryDocument::DeleteKey(std::string_view path) {
    bool found = false;
    for (size_t i = sections_.size(); i-- > 0;) {
        const Section& sec = sections_[i];
        if (!RegNamesEqual(sec.path, path) && !IsBelow(sec.path, path)) continue;
        // The blank line that set the section off goes with it.
        size_t first = sec.header;
        if (first > 1 && TrimLeft(lines_[first - 1]).empty()) --first;
        EraseLines(first, sec.last);
        found = true;
    }
    if (found) Refresh();
    return found;
}

// The last line gets a line end only if the file had one or an edit has set finalEol_, so a parsed
// file with uniform line ends comes back unchanged.
std::string TRegistryDocument::Text() const {
    std::string s = bom_ ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines_.size(); ++i) {
        s += lines_[i];
        if (i + 1 < lines_.size() || finalEol_) s += eol_;
    }
    return s;
}
