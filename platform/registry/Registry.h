#pragma once
// TRegistry: access to the current user's registry keys.
//
// On this platform the user's registry (HKEY_CURRENT_USER) is a text file in the
// registry editor's export format (see RegistryFile.h), which the program names
// below the user's configuration folder ($XDG_CONFIG_HOME, defaulting to ~/.config).
// Every operation reads the file afresh, so values that another running copy
// stored are seen at once. Every change is made under an exclusive lock (flock on
// a ".lock" file beside it) on the file as it then stands, and the file is
// replaced atomically (temporary file, fsync, rename), so that two copies never
// lose each other's values and a crash never leaves half a file. Only the lines of
// the changed values are written anew; a store kept as a symbolic link stays one,
// and its target is the file replaced. A store file that cannot be parsed, or
// that is no regular file, is never overwritten: opening a key then fails and
// every value operation fails with its usual message, followed by a second line
// with the file and the reason (which also goes to standard error).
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

    // Names the store file below the configuration folder ("name/registry.reg").
    // Until a program names it there is no store, and every opening fails.
    static void SetStoreFile(const std::string& relativePath);
    // The store file of the current user; "" when there is none.
    static std::string StorePath();

    // The store's failure behind this accessor's last failed operation ("file:
    // reason"); "" when that failure was not the store's (a missing key or value).
    // A value operation without a current key keeps the reason of the failed opening.
    const std::string& StoreError() const { return storeError_; }

  private:
    // Full path of key ("HKEY_CURRENT_USER\..."), "" when the text is no valid path.
    std::string Resolve(const std::string& key) const;
    void WriteValue(const std::string& name, TRegValue value);
    // Keeps why (reporting it on standard error) and gives failed back.
    bool StoreFailed(bool failed, const std::string& why);
    // Raises the message of templ for name, with the store's reason as a second line.
    [[noreturn]] void Fail(const char* templ, const std::string& name) const;

    std::string currentKey_;  // full path; empty: no current key
    std::string storeError_;
};
