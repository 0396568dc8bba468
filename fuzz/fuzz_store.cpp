// libFuzzer target for the registry store layer: the input is the store file, and the
// program's own uses run over it: the start-up's reading (defaults written when the key
// is missing), the coefficients dialog's saving, a value deleted. A store that does not
// parse must never be changed; one that does must keep every value it held except the
// ones written, and a written value must read back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/registry/Registry.h"

namespace {

using fuzzsupport::Check;
using fuzzsupport::Fault;
using fuzzsupport::WriteFile;

const char* const kKey = "Software\\Quorvex";
const char* const kFullKey = "HKEY_CURRENT_USER\\Software\\Quorvex";
const char* const kNames[] = {"o1",  "o2", "o3", "o4", "nn1", "nn2", "nn3", "nn4",
                              "nn5", "e1", "e2", "e3", "e4",  "e5",  "e6",  "e7"};

// The store lives in a scratch configuration folder of this process, in memory when
// /dev/shm is there; removed at exit.
struct ScratchConfig {
    std::string dir, store;
    ScratchConfig() {
        dir = fuzzsupport::MakeScratchFolder("store");
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        TRegistry::SetStoreFile("quorvex/registry.reg");
        store = TRegistry::StorePath();
        if (store != dir + "/quorvex/registry.reg") Fault("the store is not in the scratch folder");
        mkdir((dir + "/quorvex").c_str(), 0700);
    }
    ~ScratchConfig() {
        unlink(store.c_str());
        unlink((store + ".lock").c_str());
        rmdir((dir + "/quorvex").c_str());
        rmdir(dir.c_str());
    }
};

const std::string& StoreFile() {
    static const ScratchConfig config;
    return config.store;
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
    close(fd);
    return bytes;
}

TRegValue Dword(const std::string& name, int32_t v) {
    uint32_t u = uint32_t(v);
    return {name, REG_DWORD, {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)}};
}

// The same keys with the same values; the order of the lines is the store's own.
bool SameValues(TRegistryData a, TRegistryData b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (TRegKeyData& k : a.keys) {
        TRegKeyData* other = b.FindKey(k.path);
        if (!other || other->values.size() != k.values.size()) return false;
        for (const TRegValue& v : k.values) {
            const TRegValue* w = other->FindValue(v.name);
            if (!w || w->type != v.type || w->data != v.data) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = StoreFile();
    WriteFile(path, data, size);
    const std::string before(reinterpret_cast<const char*>(data), size);
    TRegistryData model;
    std::string error;
    const bool parses = ParseRegistryFile(before, model, error);

    // Start-up.
    {
        TRegistry reg;
        bool opened = reg.OpenKey(kKey, false);
        if (opened != (parses && model.KeyExists(kFullKey)))
            Fault("the key opens against the file");
        if (!opened && reg.OpenKey(kKey, true)) {
            model.AddKey(kFullKey);
            for (int i = 0; i < 16; ++i) {
                int32_t v = i < 4 ? 25 : i < 9 ? 20 : i < 15 ? 15 : 10;
                try {
                    reg.WriteInteger(kNames[i], v);
                    model.AddKey(kFullKey).SetValue(Dword(kNames[i], v));
                } catch (const std::exception& e) {
                    Check(e);
                }
            }
        }
        for (const char* name : kNames) {
            try {
                reg.ReadInteger(name);
            } catch (const std::exception& e) {
                Check(e);
            }
        }
    }

    // The coefficients dialog's close: one group written, read back.
    {
        TRegistry reg;
        if (reg.OpenKey(kKey, true)) {
            model.AddKey(kFullKey);
            const int32_t v = size > 0 ? int32_t(data[0]) - 100 : 7;
            for (int i = 0; i < 4; ++i) {
                try {
                    reg.WriteInteger(kNames[i], v + i);
                    model.AddKey(kFullKey).SetValue(Dword(kNames[i], v + i));
                    if (reg.ReadInteger(kNames[i]) != v + i)
                        Fault("a written value reads back changed");
                } catch (const std::exception& e) {
                    Check(e);
                }
            }
            if (reg.DeleteValue("e7")) model.AddKey(kFullKey).DeleteValue("e7");
            if (reg.ValueExists("e7")) Fault("a deleted value is still there");
        }
        reg.KeyExists("\\Software");
    }

    const std::string after = ReadFile(path);
    if (!parses) {
        if (after != before) Fault("a store that does not parse was changed");
        return 0;
    }
    TRegistryData now;
    if (!ParseRegistryFile(after, now, error)) Fault("the written store does not parse");
    if (!SameValues(now, model)) {
        std::fprintf(stderr, "expected:\n%s\nfound:\n%s\n", SerializeRegistryFile(model).c_str(),
                     SerializeRegistryFile(now).c_str());
        Fault("the store lost or changed values not written");
    }
    return 0;
}
