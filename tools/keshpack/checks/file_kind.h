// What a file is when it is not what it was given as: the first bytes of the
// kinds a game maker is likely to pick by mistake (a picture, an archive, a
// program where data was meant), so that a refusal can say "it is a PNG
// picture" instead of only "it cannot be read".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesh::keshpack {

// "a PNG picture", "a Windows program or library (MZ)" and so on; empty for
// bytes of no kind known here.
std::string RecognisedFileKind(const uint8_t* data, size_t size);

}  // namespace kesh::keshpack
