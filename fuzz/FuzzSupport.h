#pragma once
// What the fuzz targets share: the fault that stops a run, the scratch folder of a
// process, writing an input out as a file, and the split of a .db+.mb input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace fuzzsupport {

// A fault the target sees for itself; the replay test shows the message.
[[noreturn]] inline void Fault(const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
}

// A failure must say what failed.
inline void Check(const std::exception& e) {
    if (!*e.what()) Fault("an exception without a message");
}

// A new folder for this process, in memory when /dev/shm is there; the caller removes it.
inline std::string MakeScratchFolder(const char* name) {
    std::string templ = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                        "/qv-fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(templ.data())) Fault("no scratch folder");
    return templ;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) Fault("cannot write the scratch file");
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) Fault("cannot write the scratch file");
        data += n;
        size -= size_t(n);
    }
    close(fd);
}

// A table input: the .db's length as four little-endian bytes, the .db, then the .mb
// (empty when the rest is). A length past the end takes everything.
struct TableInput {
    const uint8_t* db;
    size_t dbLen;
    const uint8_t* mb;
    size_t mbLen;
};

inline bool SplitTableInput(const uint8_t* data, size_t size, TableInput& in) {
    if (size < 4) return false;
    size_t dbLen =
        size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    if (dbLen > size - 4) dbLen = size - 4;
    in = {data + 4, dbLen, data + 4 + dbLen, size - 4 - dbLen};
    return true;
}

}  // namespace fuzzsupport
