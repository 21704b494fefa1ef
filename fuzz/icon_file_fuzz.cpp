// The .ico reader against arbitrary bytes: every image it hands out is a copy
// of bytes inside the file, or the file is refused in words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tools/keshpack/pe/branding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesh::keshpack;
    try {
        const std::vector<IconImage> images = ReadIconFile(std::vector<uint8_t>(data, data + size));
        // No two images share bytes, so together they are no larger than the file.
        size_t total = 0;
        for (const IconImage& image : images) total += image.data.size();
        if (total > size) std::abort();
        for (const IconImage& image : images) {
            if (image.data.empty() || image.data.size() > size) std::abort();
            if (std::search(data, data + size, image.data.begin(), image.data.end()) == data + size) std::abort();
        }
    } catch (const BrandingError&) {
    }
    return 0;
}
