/*
 * Runs file operations through one mutable table of function pointers and turns the -1-with-errno
 * convention into a returned error number. The transfer loops carry on after short counts,
 * advancing by what each call moved, while the calls without a count share one retry helper. Since
 * g_calls is looked up at every call, a member swapped through Sys() takes effect at once, for the
 * whole process and without a lock.
 */
#include "platform/runtime/SysIo.h"

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sysio {
namespace {

// fcntl is variadic, so its address does not fit the table's fixed signature; this wrapper does.
int RealLock(int fd, int cmd, struct flock* lock) {
    return ::fcntl(fd, cmd, lock);
}

constexpr Calls kReal = {::read,      ::write,     ::pread,  ::pwrite, ::fsync,
                         ::fdatasync, ::ftruncate, ::rename, RealLock};

Calls g_calls = kReal;

// Runs a call that gives 0 or -1 with errno, again while it is interrupted.
template <typename F>
int Retry(F call) {
    for (;;) {
        if (call() == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

Calls& Sys() {
    return g_calls;
}

const Calls& RealCalls() {
    return kReal;
}

int ReadFull(int fd, void* buf, size_t n, size_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = g_calls.read(fd, static_cast<char*>(buf) + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        // End of file is no error: the result is still 0, so the caller must compare got with n.
        if (r == 0) break;
        got += size_t(r);
    }
    return 0;
}

int PReadFull(int fd, void* buf, size_t n, off_t off, size_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = g_calls.pread(fd, static_cast<char*>(buf) + got, n - got, off + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) break;
        got += size_t(r);
    }
    return 0;
}

int WriteFull(int fd, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = g_calls.write(fd, static_cast<const char*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        // Without this a write that keeps returning 0 would loop forever, as done would not
        // advance.
        if (r == 0) return EIO;
        done += size_t(r);
    }
    return 0;
}

int PWriteFull(int fd, const void* buf, size_t n, off_t off) {
    size_t done = 0;
    while (done < n) {
        ssize_t r =
            g_calls.pwrite(fd, static_cast<const char*>(buf) + done, n - done, off + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return EIO;
        done += size_t(r);
    }
    return 0;
}

int PReadAll(int fd, std::vector<uint8_t>& buf, size_t sizeHint) {
    // A buffer without capacity or hint starts at 8192 bytes: a 10000-byte file fills it, the
    // buffer doubles to 16384, and the second read's 1808 bytes end the loop.
    buf.resize(std::max<size_t>({buf.capacity(), sizeHint, 8192}));
    size_t got = 0;
    for (;;) {
        ssize_t r = g_calls.pread(fd, buf.data() + got, buf.size() - got, off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int e = errno;
            buf.clear();
            return e;
        }
        if (r == 0) break;
        got += size_t(r);
        if (got < buf.size()) break;  // a short read of a regular file is its end
        buf.resize(buf.size() * 2);
    }
    buf.resize(got);
    return 0;
}

int Fsync(int fd) {
    return Retry([&] { return g_calls.fsync(fd); });
}

int Fdatasync(int fd) {
    return Retry([&] { return g_calls.fdatasync(fd); });
}

int Ftruncate(int fd, off_t length) {
    return Retry([&] { return g_calls.ftruncate(fd, length); });
}

int Rename(const char* from, const char* to) {
    return Retry([&] { return g_calls.rename(from, to); });
}

int SetLock(int fd, short type, off_t off, off_t len, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off;
    fl.l_len = len;
    // Open-file-description lock commands require a zero l_pid.
    fl.l_pid = 0;
    return Retry([&] { return g_calls.lock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl); });
}

}  // namespace sysio
