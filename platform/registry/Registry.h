#pragma once
// TRegistry: access to the current user's registry keys.
//
// On this platform the user's registry (HKEY_CURRENT_USER) is a text file in the
// registry editor's export format (see RegistryFile.h) at
// $XDG_CONFIG_HOME/quorvex/registry.reg, $XDG_CONFIG_HOME defaulting to ~/.config.
// Every operation reads the file afresh, so values that another running copy
// stored are seen at once. Every change is made under an exclusive lock (flock on
// registry.reg.lock beside it) on the file as it then stands, and the file is
// replaced atomically (temporary file, fsync, rename), so that two copies never
// lose each other's values and a crash never leaves half a file. A store file
// that cannot be parsed is never overwritten: opening a key then fails and
// every value operation fails with its usual message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/RegistryFile.h"
#include "platform/runtime/Exceptions.h"

class TRegistry {
  public:
    // An accessor on HKEY_CURRENT_USER with all access rights and no current key.
    TRegistry();
    // Closes the current key, if any.
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens key, which is taken relative to the current key when there is one and
    // it does not start with '\', else relative to the root. With canCreate the key
    // (and the keys above it) is created when missing. True when the key is then
    // the current key; false on any failure, leaving the current key as it was.
    // Keys open with all access rights: a store that cannot be written opens none.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    bool HasCurrentKey() const { return !currentKey_.empty(); }
    // The current key's path below the root ("Software\Quorvex"); "" for none or the root.
    std::string CurrentPath() const;

    // Value operations on the current key. Failures raise ERegistryException:
    // "Failed to get data for '%s'" when the value cannot be fetched (missing,
    // longer than four bytes, no current key, store unreadable), "Invalid data
    // type for '%s'" when it is not a REG_DWORD.
    int32_t ReadInteger(const std::string& name);
    // Stores a REG_DWORD of four bytes, replacing any value of that name whatever
    // its type; "Failed to set data for '%s'" when it cannot be stored.
    void WriteInteger(const std::string& name, int32_t value);
    // A REG_SZ: the text's bytes and a terminating zero.
    void WriteString(const std::string& name, const std::string& value);
    void WriteBinaryData(const std::string& name, const void* buffer, size_t size);
    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);

    // key resolved as for OpenKey.
    bool KeyExists(const std::string& key);
    // Removes the key and every key below it; false when it did not exist or the
    // store could not be changed.
    bool DeleteKey(const std::string& key);

    // The store file of the current user.
    static std::string StorePath();

  private:
    // Full path of key ("HKEY_CURRENT_USER\..."), "" when the text is no valid path.
    std::string Resolve(const std::string& key) const;
    void WriteValue(const std::string& name, TRegValue value);

    std::string currentKey_;  // full path; empty: no current key
};
