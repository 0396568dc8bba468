#pragma once
// A temporary folder for one test, removed with everything in it afterwards. The one
// way the tests make their folders.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace qvtest {

class BasicTempDir {
  public:
    BasicTempDir() {
        char tmpl[] = "/tmp/qv-test-XXXXXX";
        char* d = mkdtemp(tmpl);
        if (!d) throw std::runtime_error("cannot make a temporary folder");
        dir_ = d;
    }
    ~BasicTempDir() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    BasicTempDir(const BasicTempDir&) = delete;
    BasicTempDir& operator=(const BasicTempDir&) = delete;
    const std::string& Path() const { return dir_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

}  // namespace qvtest
