// Creating empty Paradox tables (header only, no data block) and their .mb files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/data/paradox/CodePage.h"
#include "platform/data/paradox/Internal.h"
#include "platform/data/paradox/Paradox.h"

namespace paradox {
namespace {

void WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail(std::string("Cannot create the file: ") + std::strerror(errno), path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            int e = r < 0 ? errno : EIO;
            close(fd);
            Fail(std::string("Cannot write the file: ") + std::strerror(e), path);
        }
        done += size_t(r);
    }
    if (close(fd) != 0) Fail(std::string("Cannot write the file: ") + std::strerror(errno), path);
}

struct Driver {
    uint8_t sortOrder;
    const char* name;
};

Driver DriverFor(int codePage) {
    switch (codePage) {
        case 1251:
            return {0x8F, "ancyrr"};
        case 866:
            return {0xC0, "cyrr"};
        case 437:
            return {0xB7, "intl"};
        default:
            return {0x62, "ANSIINTL"};
    }
}

}  // namespace

void CreateMemoFile(const std::string& path) {
    std::vector<uint8_t> h(4096, 0);
    h[0x00] = 0;
    Put16(&h[0x01], 1);
    Put16(&h[0x03], 1);
    const uint8_t magic[6] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
    std::memcpy(&h[0x05], magic, 6);
    Put16(&h[0x0B], 0x1000);
    Put16(&h[0x0D], 0x1000);
    h[0x10] = 0x10;
    Put16(&h[0x11], 0x0040);
    Put16(&h[0x13], 0x0800);
    WriteNewFile(path, h);
}

void CreateTable(const std::string& path, const std::vector<FieldDef>& fields, int codePage,
                 int level, int blockSizeKiB) {
    const int version = level == 7 ? 0x0C : level == 5 ? 0x0B : level == 4 ? 0x09 : 0;
    if (!version) Fail("Cannot create a table of level " + std::to_string(level), path);
    if (!IsKnownCodePage(codePage)) Fail("Unknown code page " + std::to_string(codePage), path);
    if (blockSizeKiB < 1 || blockSizeKiB > 32) Fail("Bad block size", path);
    const int n = int(fields.size());
    if (n < 1 || n > 255) Fail("A table needs 1 to 255 fields", path);

    int recordSize = 0;
    bool blobs = false;
    std::vector<std::string> names;
    for (const FieldDef& fd : fields) {
        Field f;
        static_cast<FieldDef&>(f) = fd;
        int want = 0;
        switch (fd.type) {
            case FieldType::Alpha:
                if (fd.size < 1 || fd.size > 255) want = -1;
                break;
            case FieldType::Short:
                want = 2;
                break;
            case FieldType::Long:
            case FieldType::AutoInc:
            case FieldType::Date:
            case FieldType::Time:
                want = 4;
                break;
            case FieldType::Number:
            case FieldType::Currency:
            case FieldType::Timestamp:
                want = 8;
                break;
            case FieldType::Logical:
                want = 1;
                break;
            case FieldType::Memo:
            case FieldType::FmtMemo:
                if (fd.size < 11 || fd.size > 250) want = -1;
                blobs = true;
                break;
            default:
                want = -1;
        }
        if (want < 0 || (want > 0 && fd.size != want))
            Fail("Field '" + fd.name + "' has an unsupported type or size", path);
        std::string nm = FromUtf8(fd.name, codePage);
        if (nm.empty() || nm.size() > 25 || nm.find('\0') != std::string::npos)
            Fail("Field name '" + fd.name + "' must have 1 to 25 characters", path);
        names.push_back(nm);
        recordSize += fd.size;
    }
    const int blockSize = blockSizeKiB * 1024;
    if (recordSize > blockSize - 6 || recordSize > 0xFFFF)
        Fail("Records of " + std::to_string(recordSize) + " bytes do not fit a block", path);

    const int T = version == 0x0C ? 261 : 79;
    const size_t tableNameAt = 0x78 + 6 * size_t(n) + 4;
    const size_t namesAt = tableNameAt + T;
    size_t numbersAt = namesAt;
    for (const std::string& nm : names) numbersAt += nm.size() + 1;
    const Driver drv = DriverFor(codePage);
    const size_t sortAt = numbersAt + 2 * size_t(n);
    const size_t realSize = sortAt + std::strlen(drv.name) + 1;
    const size_t headerSize = (realSize + 0x7FF) / 0x800 * 0x800;
    if (headerSize > 0xFFFF) Fail("The header is too large", path);

    std::vector<uint8_t> h(headerSize, 0);
    Put16(&h[0x00], uint32_t(recordSize));
    Put16(&h[0x02], uint32_t(headerSize));
    h[0x04] = 2;  // unkeyed data table
    h[0x05] = uint8_t(blockSizeKiB);
    Put16(&h[0x21], uint32_t(n));
    Put32(&h[0x25], 0xFF00FF00u);
    h[0x29] = drv.sortOrder;
    h[0x2D] = 2;
    h[0x2E] = 1;
    Put32(&h[0x30], uint32_t(0x78 + 2 * n));
    Put32(&h[0x34], 0x78);
    h[0x39] = uint8_t(version);
    h[0x3E] = 0x1F;
    h[0x3F] = 0x0F;
    Put16(&h[0x51], uint32_t(realSize));
    h[0x56] = 0x20;
    Put16(&h[0x58], uint32_t(0x100 + version));
    Put16(&h[0x5A], uint32_t(0x100 + version));
    Put16(&h[0x64], uint32_t(n + 1));
    Put16(&h[0x66], uint32_t(numbersAt - 0x58));
    Put16(&h[0x6A], uint32_t(codePage));
    h[0x6C] = 1;
    h[0x6D] = 1;
    Put16(&h[0x6E], uint32_t(realSize - 97));
    size_t p = namesAt;
    for (int i = 0; i < n; ++i) {
        h[0x78 + 2 * i] = uint8_t(fields[i].type);
        h[0x78 + 2 * i + 1] = uint8_t(fields[i].size);
        std::memcpy(&h[p], names[i].data(), names[i].size());
        Put32(&h[0x78 + 2 * n + 4 + 4 * i], uint32_t(p));
        p += names[i].size() + 1;
    }
    Put32(&h[0x78 + 2 * n], uint32_t(tableNameAt));
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string tn = FromUtf8(base, codePage).substr(0, T - 1);
    std::memcpy(&h[tableNameAt], tn.data(), tn.size());
    for (int i = 0; i < n; ++i) Put16(&h[numbersAt + 2 * i], uint32_t(i + 1));
    std::memcpy(&h[sortAt], drv.name, std::strlen(drv.name));

    WriteNewFile(path, h);
    if (blobs) {
        std::string mb = path;
        size_t dot = mb.find_last_of('.');
        size_t slash = mb.find_last_of('/');
        bool upper = dot != std::string::npos && mb.substr(dot) == ".DB";
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) mb.resize(dot);
        CreateMemoFile(mb + (upper ? ".MB" : ".mb"));
    }
}

}  // namespace paradox
