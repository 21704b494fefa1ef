// The pack tool's words for a damaged program image: the field names and one
// line per fault or parse failure. Kept apart from the reader so that the
// launcher, which only refuses such an image, carries none of these texts.
// Portable.
#pragma once

#include <string>

#include "image/exe_image_format.h"

namespace kesh::image {

const char* FieldName(Field field);

// One line in a game maker's words, e.g.
// "reference 12 (type 5) at code offset 3817 runs past the end of the code (3817 bytes)".
std::string DescribeFault(const ExeImage& image, const FaultReport& report);
std::string DescribeParseFailure(const ParseReport& report);

}  // namespace kesh::image
