// The export name reader against arbitrary bytes: no read outside them, no
// hang, and no name longer than the reader allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/keshpack/pe/pe_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<std::string> names;
    const kesh::keshpack::PeResult result = kesh::keshpack::ReadExportNames(data, size, names);
    if (result == kesh::keshpack::PeResult::NotAnImage && !names.empty()) std::abort();
    for (const std::string& name : names) {
        if (name.size() > size) std::abort();
    }
    return 0;
}
