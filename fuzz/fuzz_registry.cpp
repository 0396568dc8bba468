// The registry store's text parser on arbitrary bytes: it must never crash, must
// say why it refuses a text, and what it accepts must come back unchanged through
// the writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TRegistryData parsed;
    std::string error;
    if (!ParseRegistryFile(bytes, parsed, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::string text = SerializeRegistryFile(parsed);
    TRegistryData again;
    if (!ParseRegistryFile(text, again, error)) std::abort();
    if (!(again == parsed)) std::abort();
    if (SerializeRegistryFile(again) != text) std::abort();
    return 0;
}
