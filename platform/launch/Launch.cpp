#include "platform/launch/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/launch/Iconify.h"
#include "platform/runtime/SysIo.h"
#include "platform/runtime/SysUtils.h"

extern char** environ;

const char WindowsWordPath[] = "C:\\Program Files\\Microsoft Office\\Office\\WINWORD.EXE";

namespace {

// Its stand-ins here, looked up in this order within each PATH folder.
const char* const kWordProcessors[] = {"soffice", "libreoffice"};

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Absolute PATH folders only: a relative one would make the working folder (the
// assessment's, which holds outside files) a place programs are taken from.
std::string FindWordProcessor() {
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        for (const char* name : kWordProcessors) {
            std::string candidate = dir + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
    }
    return {};
}

// Runs argv detached: an intermediate child forks the program and exits at once, so
// the program is re-parented and reaped by init, never by us. Only async-signal-safe
// calls happen between fork and exec. A close-on-exec pipe carries the program's pid
// from the intermediate child and, when exec fails, its errno; the program's pid, or
// 0 when it could not be started.
pid_t SpawnDetached(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    enum : int { kPid = 1, kErrno = 2 };
    struct Report {
        int kind, value;
    };
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    if (child == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();  // no terminal signals of ours reach it
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGHUP})
                sigaction(sig, &dfl, nullptr);
            int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0 && null != STDIN_FILENO) {
                ::dup2(null, STDIN_FILENO);
                ::close(null);
            }
            // Our table files and their record locks stay with us.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(argv[0], argv.data(), environ);
            Report r{kErrno, errno};
            sysio::WriteFull(fds[1], &r, sizeof r);
            ::_exit(127);
        }
        Report r = grandchild < 0 ? Report{kErrno, errno} : Report{kPid, grandchild};
        sysio::WriteFull(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Reports until EOF, which comes once the program's exec closed the pipe.
    pid_t pid = 0;
    bool failed = false;
    for (;;) {
        Report r{};
        size_t got = 0;
        if (sysio::ReadFull(fds[0], &r, sizeof r, got) != 0 || (got && got != sizeof r)) {
            failed = true;
            break;
        }
        if (got == 0) break;
        if (r.kind == kPid) pid = r.value;
        if (r.kind == kErrno) failed = true;
    }
    ::close(fds[0]);
    return failed ? 0 : pid;
}

}  // namespace

std::string ResolveProgram(const std::string& program) {
    if (SameIgnoringAsciiCase(program, WindowsWordPath)) return FindWordProcessor();
    if (!program.empty() && program[0] == '/' && IsExecutableFile(program)) return program;
    return {};
}

bool StartProgram(const std::string& program, const std::string& document, TShowState show) {
    std::string native = ResolveProgram(program);
    if (native.empty()) return false;
    std::vector<std::string> args{native};
    const bool minimized = show == TShowState::MinimizedNoActivate;
    if (minimized && SameIgnoringAsciiCase(program, WindowsWordPath)) args.push_back("--minimized");
    args.push_back(NativePath(document));
    pid_t pid = SpawnDetached(args);
    // Not every program keeps to its option (nor has one): its windows are minimised
    // and the focus given back from outside as well.
    if (pid > 0 && minimized) KeepMinimizedAndInactive(pid, native);
    return pid > 0;
}

void TDdeClientConv::CloseLink() {
    service_.clear();
    topic_.clear();
}

bool TDdeClientConv::SetLink(const std::string& service, const std::string& topic) {
    CloseLink();
    service_ = service;
    topic_ = topic;
    // No server can answer here, so the service's program is started on the topic.
    if (StartProgram(service_, topic_, TShowState::MinimizedNoActivate)) return true;
    CloseLink();
    return false;
}
