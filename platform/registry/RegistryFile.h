#pragma once
// The per-user registry store as text, in the format of the registry editor's
// exports, so that a user can read and edit it by hand:
//
//   Windows Registry Editor Version 5.00          (or REGEDIT4)
//
//   [HKEY_CURRENT_USER\Software\Quorvex]          one section per key, full path
//   "o1"=dword:00000019                           REG_DWORD, eight hex digits
//   "title"="some text"                           REG_SZ; \\ and \" are the escapes
//   @="default value"                             the key's unnamed value
//   "blob"=hex:01,02,ff                           REG_BINARY
//   "other"=hex(7):41,00,00                       any other type, number in hex
//
// Reading accepts UTF-8 with or without a byte-order mark, CRLF or LF line ends,
// blank lines, comment lines starting with ';', and hex lists continued on the
// next line after a trailing backslash. Keys and value names compare without
// regard to ASCII case; a key named twice is one key, a value named twice takes
// the later data. Deletion entries ("[-key]", "name"=-) have no meaning in a
// stored state and make the text unreadable, as does anything else unexpected.
//
// A store is changed line by line (TRegistryDocument): the header, comments, blank
// lines, other keys and untouched values stay as they were written; only the lines
// of a changed value are written anew, in the form below.
//
// Data is kept as the bytes the value holds: a REG_SZ text is its UTF-8 bytes and
// a terminating zero. A REG_SZ that a quoted line cannot carry (control bytes, an
// inner zero, no terminating zero) is written as hex(1) with those same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TRegValueType : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

struct TRegValue {
    std::string name;  // "" is the key's unnamed value
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    bool operator==(const TRegValue&) const = default;
};

struct TRegKeyData {
    std::string path;  // full path with the root: "HKEY_CURRENT_USER\Software\Quorvex"
    std::vector<TRegValue> values;
    bool operator==(const TRegKeyData&) const = default;

    TRegValue* FindValue(std::string_view name);
    const TRegValue* FindValue(std::string_view name) const;
    void SetValue(TRegValue value);
    bool DeleteValue(std::string_view name);
};

struct TRegistryData {
    std::vector<TRegKeyData> keys;  // in file order
    bool operator==(const TRegistryData&) const = default;

    TRegKeyData* FindKey(std::string_view path);
    const TRegKeyData* FindKey(std::string_view path) const;
    // A key exists when it has a section of its own or a key below it does.
    bool KeyExists(std::string_view path) const;
    // The key's section, added (with sections for its missing ancestors below the
    // root) when it has none.
    TRegKeyData& AddKey(std::string_view path);
    // Removes the key and every key below it; false when none of them existed.
    bool DeleteKey(std::string_view path);
};

// True when a and b are equal ignoring ASCII case (the registry's name comparison).
bool RegNamesEqual(std::string_view a, std::string_view b);

// A key path that the file can hold: components separated by single backslashes,
// none empty, no control characters.
bool IsValidKeyPath(std::string_view path);
// A value name that the file can hold: no zero byte, no line break.
bool IsValidValueName(std::string_view name);

// Parses the store's bytes. On failure returns false, leaves `out` unspecified and
// puts a one-line reason ("line 3: ...") into `error`.
bool ParseRegistryFile(std::string_view bytes, TRegistryData& out, std::string& error);

// The store's text: header, then one section per key (CRLF line ends, UTF-8).
std::string SerializeRegistryFile(const TRegistryData& data);

// A store's text that is changed in place.
class TRegistryDocument {
  public:
    // An empty store: the version 5.00 header alone.
    TRegistryDocument();
    // Takes the bytes of a store; false, with the reason as for ParseRegistryFile,
    // when they are none. Empty or blank bytes are an empty store.
    bool Parse(std::string_view bytes, std::string& error);

    const TRegistryData& Data() const { return data_; }
    // Adds a section for the key, and for its missing ancestors below the root, at
    // the end; nothing when the key exists.
    void AddKey(std::string_view path);
    // Replaces the value's line (keeping the spelling of its name) or adds one at
    // the end of the key's last section; the key is added when missing.
    void SetValue(std::string_view keyPath, const TRegValue& value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    // Removes the sections of the key and of every key below it.
    bool DeleteKey(std::string_view path);

    std::string Text() const;

  private:
    struct Section {
        std::string path;
        size_t header, last;  // lines: its "[...]" and its last value's last line
    };
    struct ValuePlace {
        size_t section;
        std::string name;
        size_t first, last;
    };
    // Parses lines_ again after a change.
    void Refresh();
    void EraseLines(size_t first, size_t last);

    std::vector<std::string> lines_;  // without line ends
    std::string eol_ = "\r\n";
    bool bom_ = false;
    bool finalEol_ = true;
    TRegistryData data_;
    std::vector<Section> sections_;
    std::vector<ValuePlace> values_;
};
