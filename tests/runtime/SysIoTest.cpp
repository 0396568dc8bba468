// The retry loops over the system-call table: interrupted and partial calls go on,
// a failure gives its errno, a call that makes no progress is a failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/SysIo.h"

namespace {

// A scripted fake for read/write/pread/pwrite: each call takes the next step;
// a step > 0 moves at most that many bytes, 0 is end of file / no progress, < 0 is
// that errno. Written bytes land in `sink`, read bytes come from `source`.
struct Script {
    std::vector<int> steps;
    size_t next = 0;
    std::string source, sink;
    size_t pos = 0;
};
Script* g_script = nullptr;

ssize_t Step(size_t n, bool writing, const void* wbuf, void* rbuf) {
    Script& s = *g_script;
    int step = s.next < s.steps.size() ? s.steps[s.next++] : 1 << 20;
    if (step < 0) {
        errno = -step;
        return -1;
    }
    size_t k = std::min(n, size_t(step));
    if (writing) {
        s.sink.append(static_cast<const char*>(wbuf), k);
    } else {
        k = std::min(k, s.source.size() - s.pos);
        std::memcpy(rbuf, s.source.data() + s.pos, k);
        s.pos += k;
    }
    return ssize_t(k);
}

TEST(SysIo, LoopsRetryInterruptsAndPartialCallsAndReportFailures) {
    const struct {
        const char* what;
        std::vector<int> steps;
        int wantErr;
        size_t wantBytes;
    } cases[] = {
        {"one call", {}, 0, 10},
        {"partial calls", {3, 3, 3}, 0, 10},
        {"interrupted", {-EINTR, 4, -EINTR, 6}, 0, 10},
        {"disk full after some", {4, -ENOSPC}, ENOSPC, 4},
        {"i/o error", {-EIO}, EIO, 0},
        {"no progress", {5, 0}, EIO, 5},
    };
    for (const auto& c : cases) {
        for (bool positional : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (positional ? " (pwrite)" : " (write)"));
            sysio::ScopedCalls restore;
            Script s;
            s.steps = c.steps;
            g_script = &s;
            sysio::Sys().write = [](int, const void* b, size_t n) {
                return Step(n, true, b, nullptr);
            };
            sysio::Sys().pwrite = [](int, const void* b, size_t n, off_t) {
                return Step(n, true, b, nullptr);
            };
            const char data[] = "0123456789";
            int e = positional ? sysio::PWriteFull(7, data, 10, 0) : sysio::WriteFull(7, data, 10);
            EXPECT_EQ(e, c.wantErr);
            EXPECT_EQ(s.sink, std::string(data, c.wantBytes));
        }
    }
    // The table is back to the real calls.
    EXPECT_EQ(sysio::Sys().write, sysio::RealCalls().write);
}

TEST(SysIo, ReadsStopAtEndOfFileOnlyAndReportErrors) {
    const struct {
        const char* what;
        std::vector<int> steps;
        int wantErr;
        size_t wantGot;
    } cases[] = {
        {"partial and interrupted", {2, -EINTR, 3, 100}, 0, 8},
        {"end of file", {5, 0}, 0, 5},
        {"error", {2, -EIO}, EIO, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sysio::ScopedCalls restore;
        Script s;
        s.steps = c.steps;
        s.source = "abcdefgh";
        g_script = &s;
        sysio::Sys().pread = [](int, void* b, size_t n, off_t) {
            return Step(n, false, nullptr, b);
        };
        char buf[8] = {};
        size_t got = 99;
        EXPECT_EQ(sysio::PReadFull(7, buf, sizeof buf, 0, got), c.wantErr);
        EXPECT_EQ(got, c.wantGot);
        EXPECT_EQ(std::string(buf, got), s.source.substr(0, got));
    }
}

TEST(SysIo, FlushAndLockGiveTheErrnoAndRetryInterrupts) {
    sysio::ScopedCalls restore;
    static int calls;
    calls = 0;
    sysio::Sys().fdatasync = [](int) {
        errno = ++calls == 1 ? EINTR : EIO;
        return -1;
    };
    EXPECT_EQ(sysio::Fdatasync(3), EIO);
    EXPECT_EQ(calls, 2);
    sysio::Sys().lock = [](int, int, struct flock*) {
        errno = EAGAIN;
        return -1;
    };
    EXPECT_EQ(sysio::SetLock(3, F_WRLCK, 0, 1, false), EAGAIN);
}

}  // namespace
