#pragma once
// A recording stand-in for a started program: a shell script that writes, per run, its
// argv (NUL-separated, $0 first) and a few facts about its process into a folder.
// Tests put it on PATH as "soffice" (or elsewhere) and read the runs back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace recorder {

namespace fs = std::filesystem;

struct Run {
    std::vector<std::string> argv;  // argv[0] is the script's path
    std::string ppid;               // the parent that the program saw
    bool fdOpen = false;            // whether the watched descriptor was inherited
};

// Writes an executable script at `path` that records into `dir`. `watchFd` is a
// descriptor number that the script reports as open or closed.
inline void Install(const fs::path& path, const fs::path& dir, int watchFd = 9,
                    const std::string& before = "") {
    fs::create_directories(path.parent_path());
    fs::create_directories(dir);
    std::ofstream s(path);
    // PATH is the test's own (often just the stand-in's folder).
    s << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
      << before << "f='" << dir.string() << "'/run.$$\n"
      << "ppid=$(awk '{print $4}' /proc/$$/stat)\n"
      << "if [ -e /proc/$$/fd/" << watchFd << " ]; then fd=open; else fd=closed; fi\n"
      << "printf '%s\\n%s\\n' \"$ppid\" \"$fd\" > \"$f.info\"\n"
      << "printf '%s\\0' \"$0\" \"$@\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f.argv\"\n";
    s.close();
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

inline std::vector<Run> Runs(const fs::path& dir) {
    std::vector<Run> runs;
    if (!fs::exists(dir)) return runs;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".argv") continue;
        Run r;
        std::ifstream a(e.path(), std::ios::binary);
        std::string arg;
        while (std::getline(a, arg, '\0')) r.argv.push_back(arg);
        fs::path info = e.path();
        info.replace_extension(".info");
        std::ifstream i(info);
        std::string fd;
        std::getline(i, r.ppid);
        std::getline(i, fd);
        r.fdOpen = fd == "open";
        runs.push_back(std::move(r));
    }
    return runs;
}

// Waits until `count` runs are recorded (or the time is up), then a little longer so
// that a run too many would show as well.
inline std::vector<Run> WaitForRuns(
    const fs::path& dir, size_t count,
    std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Runs(dir).size() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(settle);
    return Runs(dir);
}

// The documents of the runs (their last argument), sorted, for comparing regardless of
// the order in which the independent processes wrote their records.
inline std::vector<std::string> Documents(const std::vector<Run>& runs) {
    std::vector<std::string> docs;
    for (const Run& r : runs) docs.push_back(r.argv.empty() ? "" : r.argv.back());
    std::sort(docs.begin(), docs.end());
    return docs;
}

}  // namespace recorder
