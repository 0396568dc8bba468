#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/runtime/SysIo.h"
#include "platform/runtime/SysUtils.h"

namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER";
// Far more than any store of ours; a larger file is not read into memory.
constexpr off_t kMaxStoreSize = 16 * 1024 * 1024;

std::string g_storeFile;  // below the configuration folder; "" until the program names it

class TFd {
  public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Closes now; 0 or the errno of the failed close.
    int Close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// "file: reason" of a failed call.
std::string Why(const std::string& file, int err) {
    return file + ": " + std::strerror(err);
}

// Tells standard error why the store failed, once for each new reason.
void Report(const std::string& why) {
    static std::mutex mutex;
    static std::string last;
    std::lock_guard<std::mutex> lock(mutex);
    if (why == last) return;
    last = why;
    std::fprintf(stderr, "registry store: %s\n", why.c_str());
}

std::string Folder(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? "." : (p == 0 ? "/" : path.substr(0, p));
}

// Creates the folder and any missing folders above it.
bool MakeFolders(const std::string& dir, std::string& why) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        why = Why(dir, ENOTDIR);
        return false;
    }
    if (errno != ENOENT) {
        why = Why(dir, errno);
        return false;
    }
    std::string parent = Folder(dir);
    if (parent != dir && !MakeFolders(parent, why)) return false;
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
    why = Why(dir, errno);
    return false;
}

// The file that holds the data: the store path, or the end of the chain of links
// there, which need not exist yet. So a store kept as a link stays one, also when
// its file is still to be made.
bool TargetPath(const std::string& path, std::string& target, std::string& why) {
    target = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            why = Why(target, errno);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        if (hops == 40) {
            why = Why(path, ELOOP);
            return false;
        }
        char buf[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n < 0 || n == ssize_t(sizeof buf)) {
            why = Why(target, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        std::string next(buf, size_t(n));
        target = next[0] == '/' ? next : Folder(target) + "/" + next;
    }
}

// Reads and parses the store; a missing file is an empty store. False, with the
// reason, when the file exists but cannot be read or parsed. Nothing but a regular
// file is opened, and the opening cannot block (a FIFO put in its place).
bool LoadStore(const std::string& path, TRegistryDocument& doc, std::string& why) {
    doc = TRegistryDocument();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        why = Why(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }
    TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        why = Why(path, errno);
        return false;
    }
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
        return false;
    }
    if (st.st_size > kMaxStoreSize) {
        why = path + ": larger than 16 MiB";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (int err = sysio::PReadAll(fd.Get(), bytes, size_t(st.st_size) + 1)) {
        why = Why(path, err);
        return false;
    }
    if (bytes.size() > size_t(kMaxStoreSize)) {
        why = path + ": larger than 16 MiB";
        return false;
    }
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!doc.Parse(text, error)) {
        why = path + ": " + error;
        return false;
    }
    return true;
}

// Replaces the file at path with bytes: a temporary file in the same folder,
// flushed to disk, renamed over the old one, then the folder flushed.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& why) {
    std::string dir = Folder(path);
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    TFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        why = Why(dir, errno);
        return false;
    }
    std::string tmp(name.data());
    struct stat st;
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0600;
    int err = ::fchmod(fd.Get(), mode) == 0 ? 0 : errno;
    if (!err) err = sysio::WriteFull(fd.Get(), bytes.data(), bytes.size());
    if (!err) err = sysio::Fsync(fd.Get());
    if (!err) err = fd.Close();
    if (!err) err = sysio::Rename(tmp.c_str(), path.c_str());
    if (err) {
        ::unlink(tmp.c_str());
        why = Why(path, err);
        return false;
    }
    TFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    err = dirFd.Get() < 0 ? errno : sysio::Fsync(dirFd.Get());
    if (err) {
        // The new text is in place, but a crash may still take it away.
        why = Why(dir, err);
        return false;
    }
    return true;
}

std::string StorePathOrWhy(std::string& why) {
    std::string path = TRegistry::StorePath();
    if (path.empty())
        why = g_storeFile.empty() ? "no store file named"
                                  : "no configuration folder (XDG_CONFIG_HOME, HOME)";
    return path;
}

enum class TChange { Unchanged, Changed, Refused };

// Runs change on the store as it stands, under the store's exclusive lock, and
// writes the result when change made one. False when the folder, the lock, the
// reading or the writing failed (why tells), or change refused (why stays empty).
bool UpdateStore(const std::function<TChange(TRegistryDocument&)>& change, std::string& why) {
    std::string path = StorePathOrWhy(why);
    if (path.empty() || !MakeFolders(Folder(path), why)) return false;
    const std::string lockPath = path + ".lock";
    TFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600));
    if (lock.Get() < 0) {
        why = Why(lockPath, errno);
        return false;
    }
    int rc;
    while ((rc = ::flock(lock.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        why = Why(lockPath, errno);
        return false;
    }

    std::string target;
    TRegistryDocument doc;
    if (!TargetPath(path, target, why) || !LoadStore(target, doc, why)) return false;
    try {
        switch (change(doc)) {
            case TChange::Refused:
                return false;
            case TChange::Unchanged:
                return true;
            case TChange::Changed:
                return ReplaceFile(target, doc.Text(), why);
        }
    } catch (const std::exception& e) {
        why = target + ": " + e.what();
    }
    return false;
}

bool LoadCurrentStore(TRegistryDocument& doc, std::string& why) {
    std::string path = StorePathOrWhy(why);
    std::string target;
    return !path.empty() && TargetPath(path, target, why) && LoadStore(target, doc, why);
}

// Keys are opened with all access rights, so a store that we could read but not
// replace (file or folder not writable, read-only file system) opens no key.
bool CurrentStoreWritable(std::string& why) {
    std::string path = StorePathOrWhy(why);
    std::string target;
    if (path.empty() || !TargetPath(path, target, why)) return false;
    if (::access(target.c_str(), F_OK) != 0) return true;  // made when first written
    if (::access(target.c_str(), W_OK) != 0) {
        why = Why(target, errno);
        return false;
    }
    if (::access(Folder(target).c_str(), W_OK | X_OK) != 0) {
        why = Why(Folder(target), errno);
        return false;
    }
    return true;
}

bool Exists(const TRegistryData& data, const std::string& path) {
    return RegNamesEqual(path, kRoot) || data.KeyExists(path);
}

}  // namespace

void TRegistry::SetStoreFile(const std::string& relativePath) {
    g_storeFile = relativePath;
}

std::string TRegistry::StorePath() {
    if (g_storeFile.empty()) return std::string();
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute folder counts; a relative one is to be ignored.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = (home && home[0]) ? home : "";
        if (h.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
        }
        if (h.empty()) return std::string();
        base = h + "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + g_storeFile;
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
}

bool TRegistry::StoreFailed(bool failed, const std::string& why) {
    storeError_ = why;
    if (!why.empty()) Report(why);
    return failed;
}

void TRegistry::Fail(const char* templ, const std::string& name) const {
    std::string message = FormatMessage(templ, name);
    if (!storeError_.empty()) message += "\n" + storeError_;
    throw ERegistryException(message);
}

std::string TRegistry::Resolve(const std::string& key) const {
    std::string path;
    std::string rel = key;
    if (!rel.empty() && rel.front() == '\\') {
        rel.erase(0, 1);
        path = kRoot;
    } else {
        path = HasCurrentKey() ? currentKey_ : std::string(kRoot);
    }
    if (!rel.empty() && rel.back() == '\\') rel.pop_back();
    if (!rel.empty()) path += "\\" + rel;
    return IsValidKeyPath(path) ? path : std::string();
}

std::string TRegistry::CurrentPath() const {
    std::string root(kRoot);
    if (currentKey_.size() <= root.size()) return std::string();
    return currentKey_.substr(root.size() + 1);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    storeError_.clear();
    std::string path = Resolve(key);
    if (path.empty()) return false;
    std::string why;
    if (!CurrentStoreWritable(why)) return StoreFailed(false, why);
    TRegistryDocument doc;
    if (!LoadCurrentStore(doc, why)) return StoreFailed(false, why);
    bool ok = Exists(doc.Data(), path);
    // Only a missing key needs the lock and a write.
    if (!ok && canCreate) {
        ok = UpdateStore(
            [&](TRegistryDocument& store) {
                if (Exists(store.Data(), path)) return TChange::Unchanged;
                store.AddKey(path);
                return TChange::Changed;
            },
            why);
        if (!ok) return StoreFailed(false, why);
    }
    if (ok) currentKey_ = path;
    return ok;
}

void TRegistry::CloseKey() {
    currentKey_.clear();
}

bool TRegistry::KeyExists(const std::string& key) {
    storeError_.clear();
    std::string path = Resolve(key);
    if (path.empty()) return false;
    TRegistryDocument doc;
    std::string why;
    if (!LoadCurrentStore(doc, why)) return StoreFailed(false, why);
    return Exists(doc.Data(), path);
}

bool TRegistry::DeleteKey(const std::string& key) {
    storeError_.clear();
    std::string path = Resolve(key);
    if (path.empty() || RegNamesEqual(path, kRoot)) return false;
    bool existed = false;
    std::string why;
    bool ok = UpdateStore(
        [&](TRegistryDocument& doc) {
            existed = doc.DeleteKey(path);
            return existed ? TChange::Changed : TChange::Unchanged;
        },
        why);
    if (!ok) return StoreFailed(false, why);
    return existed;
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    static const char* kGetFailed = "Failed to get data for '%s'";
    // Without a current key the reason is the failed opening's, if it was the store's.
    if (!HasCurrentKey()) Fail(kGetFailed, name);
    storeError_.clear();
    TRegistryDocument doc;
    std::string why;
    if (!LoadCurrentStore(doc, why)) {
        StoreFailed(false, why);
        Fail(kGetFailed, name);
    }
    const TRegKeyData* key = doc.Data().FindKey(currentKey_);
    const TRegValue* value = key ? key->FindValue(name) : nullptr;
    // Data that does not fit the four bytes of an integer cannot be fetched at all;
    // the type is looked at only for what could be fetched.
    if (!value || value->data.size() > 4) Fail(kGetFailed, name);
    if (value->type != REG_DWORD) Fail("Invalid data type for '%s'", name);
    uint32_t bits = 0;
    for (size_t i = 0; i < value->data.size(); ++i) bits |= uint32_t(value->data[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

void TRegistry::WriteValue(const std::string& name, TRegValue value) {
    static const char* kSetFailed = "Failed to set data for '%s'";
    if (!HasCurrentKey()) Fail(kSetFailed, name);
    storeError_.clear();
    value.name = name;
    if (!IsValidValueName(name)) Fail(kSetFailed, name);
    std::string why;
    bool ok = UpdateStore(
        [&](TRegistryDocument& doc) {
            // A key deleted since it was opened takes no values.
            if (!Exists(doc.Data(), currentKey_)) return TChange::Refused;
            doc.SetValue(currentKey_, value);
            return TChange::Changed;
        },
        why);
    if (!ok) {
        StoreFailed(false, why);
        Fail(kSetFailed, name);
    }
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    WriteValue(name, TRegValue{name,
                               REG_DWORD,
                               {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}});
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    TRegValue v{name, REG_SZ, std::vector<uint8_t>(value.begin(), value.end())};
    v.data.push_back(0);
    WriteValue(name, std::move(v));
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    WriteValue(name, TRegValue{name, REG_BINARY, std::vector<uint8_t>(p, p + size)});
}

bool TRegistry::ValueExists(const std::string& name) {
    if (!HasCurrentKey()) return false;
    storeError_.clear();
    TRegistryDocument doc;
    std::string why;
    if (!LoadCurrentStore(doc, why)) return StoreFailed(false, why);
    const TRegKeyData* key = doc.Data().FindKey(currentKey_);
    return key && key->FindValue(name);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!HasCurrentKey()) return false;
    storeError_.clear();
    bool existed = false;
    std::string why;
    bool ok = UpdateStore(
        [&](TRegistryDocument& doc) {
            existed = doc.DeleteValue(currentKey_, name);
            return existed ? TChange::Changed : TChange::Unchanged;
        },
        why);
    if (!ok) return StoreFailed(false, why);
    return existed;
}
