#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/runtime/SysIo.h"
#include "platform/runtime/SysUtils.h"

namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER";
// Far more than any store of ours; a larger file is not read into memory.
constexpr off_t kMaxStoreSize = 16 * 1024 * 1024;

class TFd {
  public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string Folder(const std::string& path) {
    size_t p = path.rfind('/');
    return p == std::string::npos ? "." : (p == 0 ? "/" : path.substr(0, p));
}

// Creates the folder and any missing folders above it.
bool MakeFolders(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
    std::string parent = Folder(dir);
    if (parent != dir && !MakeFolders(parent)) return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The file that holds the data: the store path, or what it links to, so that a
// store kept as a symbolic link stays one.
std::string TargetPath(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string r(real);
            std::free(real);
            return r;
        }
    }
    return path;
}

// Reads and parses the store; a missing file is an empty store. False when the
// file exists but cannot be read or parsed.
bool LoadStore(const std::string& path, TRegistryData& data) {
    data.keys.clear();
    if (path.empty()) return false;
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return errno == ENOENT;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStoreSize)
        return false;
    std::string bytes;
    char buf[65536];
    for (;;) {
        size_t n = 0;
        if (sysio::ReadFull(fd.Get(), buf, sizeof buf, n) != 0) return false;
        bytes.append(buf, n);
        if (bytes.size() > static_cast<size_t>(kMaxStoreSize)) return false;
        if (n < sizeof buf) break;
    }
    std::string error;
    return ParseRegistryFile(bytes, data, error);
}

bool WriteAll(int fd, const std::string& bytes) {
    return sysio::WriteFull(fd, bytes.data(), bytes.size()) == 0;
}

// Replaces the file at path with bytes: a temporary file in the same folder,
// flushed to disk, renamed over the old one, then the folder flushed.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string dir = Folder(path);
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    TFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.Get() < 0) return false;
    std::string tmp(name.data());
    struct stat st;
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0600;
    bool ok = ::fchmod(fd.Get(), mode) == 0 && WriteAll(fd.Get(), bytes) &&
              ::fsync(fd.Get()) == 0 && fd.Close() && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    TFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() >= 0) ::fsync(dirFd.Get());
    return true;
}

enum class TChange { Unchanged, Changed, Refused };

// Runs change on the store as it stands, under the store's exclusive lock, and
// writes the result when change made one. False when the folder, the lock, the
// reading or the writing failed, or change refused.
bool UpdateStore(const std::function<TChange(TRegistryData&)>& change) {
    std::string path = TRegistry::StorePath();
    if (path.empty() || !MakeFolders(Folder(path))) return false;
    TFd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.Get() < 0) return false;
    int rc;
    while ((rc = ::flock(lock.Get(), LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return false;

    std::string target = TargetPath(path);
    TRegistryData data;
    if (!LoadStore(target, data)) return false;
    switch (change(data)) {
        case TChange::Refused:
            return false;
        case TChange::Unchanged:
            return true;
        case TChange::Changed:
            return ReplaceFile(target, SerializeRegistryFile(data));
    }
    return false;
}

bool LoadCurrentStore(TRegistryData& data) {
    return LoadStore(TargetPath(TRegistry::StorePath()), data);
}

// Keys are opened with all access rights, so a store that we could read but not
// replace (file or folder not writable, read-only file system) opens no key.
bool CurrentStoreWritable() {
    std::string target = TargetPath(TRegistry::StorePath());
    if (::access(target.c_str(), F_OK) != 0) return true;  // made when first written
    return ::access(target.c_str(), W_OK) == 0 &&
           ::access(Folder(target).c_str(), W_OK | X_OK) == 0;
}

bool Exists(const TRegistryData& data, const std::string& path) {
    return RegNamesEqual(path, kRoot) || data.KeyExists(path);
}

[[noreturn]] void Fail(const char* templ, const std::string& name) {
    throw ERegistryException(FormatMessage(templ, name));
}

}  // namespace

std::string TRegistry::StorePath() {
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
    return base + "/quorvex/registry.reg";
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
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
    std::string path = Resolve(key);
    if (path.empty()) return false;
    if (!CurrentStoreWritable()) return false;
    TRegistryData data;
    bool ok = LoadCurrentStore(data) && Exists(data, path);
    // Only a missing key needs the lock and a write.
    if (!ok && canCreate) {
        ok = UpdateStore([&](TRegistryData& store) {
            if (Exists(store, path)) return TChange::Unchanged;
            store.AddKey(path);
            return TChange::Changed;
        });
    }
    if (ok) currentKey_ = path;
    return ok;
}

void TRegistry::CloseKey() {
    currentKey_.clear();
}

bool TRegistry::KeyExists(const std::string& key) {
    std::string path = Resolve(key);
    if (path.empty()) return false;
    TRegistryData data;
    return LoadCurrentStore(data) && Exists(data, path);
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string path = Resolve(key);
    if (path.empty() || RegNamesEqual(path, kRoot)) return false;
    bool existed = false;
    bool ok = UpdateStore([&](TRegistryData& data) {
        existed = data.DeleteKey(path);
        return existed ? TChange::Changed : TChange::Unchanged;
    });
    return ok && existed;
}

int32_t TRegistry::ReadInteger(const std::string& name) {
    static const char* kGetFailed = "Failed to get data for '%s'";
    TRegistryData data;
    if (!HasCurrentKey() || !LoadCurrentStore(data)) Fail(kGetFailed, name);
    TRegKeyData* key = data.FindKey(currentKey_);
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
    value.name = name;
    bool ok = HasCurrentKey() && IsValidValueName(name) && UpdateStore([&](TRegistryData& data) {
                  // A key deleted since it was opened takes no values.
                  if (!Exists(data, currentKey_)) return TChange::Refused;
                  data.AddKey(currentKey_).SetValue(value);
                  return TChange::Changed;
              });
    if (!ok) Fail("Failed to set data for '%s'", name);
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
    TRegistryData data;
    if (!HasCurrentKey() || !LoadCurrentStore(data)) return false;
    TRegKeyData* key = data.FindKey(currentKey_);
    return key && key->FindValue(name);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!HasCurrentKey()) return false;
    bool existed = false;
    bool ok = UpdateStore([&](TRegistryData& data) {
        TRegKeyData* key = data.FindKey(currentKey_);
        existed = key && key->DeleteValue(name);
        return existed ? TChange::Changed : TChange::Unchanged;
    });
    return ok && existed;
}
