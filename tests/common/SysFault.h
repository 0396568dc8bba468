#pragma once
// Faults injected into the system-call table: calls of one kind on one file fail with
// an errno, as a failing or full disk or a refused lock would make them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/runtime/SysIo.h"

namespace qvtest {

enum class Call { Pwrite, Fdatasync, Fsync, Lock };

// Calls of one kind on a file whose path ends in `suffix` fail with `err` once `skip`
// of them have passed; the table is restored on leaving the scope. Unlocking never
// fails.
class Inject {
  public:
    Inject(Call call, const std::string& suffix, int err, int skip = 0) {
        State() = {suffix, err, skip};
        switch (call) {
            case Call::Pwrite:
                sysio::Sys().pwrite = [](int fd, const void* b, size_t n, off_t off) -> ssize_t {
                    if (Hits(fd)) return errno = State().err, -1;
                    return sysio::RealCalls().pwrite(fd, b, n, off);
                };
                break;
            case Call::Fdatasync:
                sysio::Sys().fdatasync = [](int fd) {
                    if (Hits(fd)) return errno = State().err, -1;
                    return sysio::RealCalls().fdatasync(fd);
                };
                break;
            case Call::Fsync:
                sysio::Sys().fsync = [](int fd) {
                    if (Hits(fd)) return errno = State().err, -1;
                    return sysio::RealCalls().fsync(fd);
                };
                break;
            case Call::Lock:
                sysio::Sys().lock = [](int fd, int cmd, struct flock* fl) {
                    if (fl->l_type != F_UNLCK && Hits(fd)) return errno = State().err, -1;
                    return sysio::RealCalls().lock(fd, cmd, fl);
                };
                break;
        }
    }

  private:
    struct Fault {
        std::string suffix;
        int err = 0;
        int skip = 0;
    };
    static Fault& State() {
        static Fault f;
        return f;
    }
    static bool Hits(int fd) {
        char link[64];
        char path[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, path, sizeof path - 1);
        if (n <= 0) return false;
        const std::string p(path, size_t(n)), &s = State().suffix;
        if (p.size() < s.size() || p.compare(p.size() - s.size(), s.size(), s) != 0) return false;
        return State().skip-- <= 0;
    }
    sysio::ScopedCalls restore_;
};

}  // namespace qvtest
