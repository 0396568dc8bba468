#pragma once
// File system calls behind one table, and the loops over them that retry EINTR.
//
// Every path that reads or stores a file calls through sysio::Sys(), never the system
// call itself, so that a test can make any call fail as a failing or full disk would
// (EIO, ENOSPC, a refused lock) and check that the failure is reported and that the
// file stays as it was. The table holds the real calls unless a test swaps members,
// best with a ScopedCalls that puts them back. It is plain data (no allocation, no
// lock), so a forked child may use it before exec.
#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sysio {

struct Calls {
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t off);
    ssize_t (*pwrite)(int fd, const void* buf, size_t n, off_t off);
    int (*fsync)(int fd);
    int (*fdatasync)(int fd);
    int (*ftruncate)(int fd, off_t length);
    int (*rename)(const char* from, const char* to);
    // fcntl with a record-lock command (F_OFD_SETLK, F_OFD_SETLKW, F_OFD_GETLK).
    int (*lock)(int fd, int cmd, struct flock* lock);
};

// The table in use.
Calls& Sys();
// The system's own calls.
const Calls& RealCalls();

// Restores the table on leaving the scope (for tests).
class ScopedCalls {
  public:
    ScopedCalls() : saved_(Sys()) {}
    ~ScopedCalls() { Sys() = saved_; }
    ScopedCalls(const ScopedCalls&) = delete;
    ScopedCalls& operator=(const ScopedCalls&) = delete;

  private:
    Calls saved_;
};

// Each gives 0 on success, else the errno of the failure. EINTR is retried.
//
// Reads up to n bytes; got < n only at the end of the file.
int ReadFull(int fd, void* buf, size_t n, size_t& got);
int PReadFull(int fd, void* buf, size_t n, off_t off, size_t& got);
// Writes all n bytes; a write that makes no progress counts as EIO.
int WriteFull(int fd, const void* buf, size_t n);
int PWriteFull(int fd, const void* buf, size_t n, off_t off);
// The whole file behind fd from its start into buf. The buffer's capacity is the first
// guess of the size, so a re-read of an unchanged file takes one call.
int PReadAll(int fd, std::vector<uint8_t>& buf, size_t sizeHint = 0);
int Fsync(int fd);
int Fdatasync(int fd);
int Ftruncate(int fd, off_t length);
int Rename(const char* from, const char* to);
// An open-file-description lock on [off, off + len): type F_RDLCK, F_WRLCK or F_UNLCK;
// wait blocks until it is granted. EAGAIN or EACCES: another holder has it.
int SetLock(int fd, short type, off_t off, off_t len, bool wait);

}  // namespace sysio
