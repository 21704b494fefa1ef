// The program image's checks that build and verify share: whether it reads,
// the rules the launcher's loader and linker keep, and the libraries it
// lists that the pack must carry or the player's machine must have.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/exe_image_format.h"

namespace kesh::keshpack {

// Each problem in words, starting with "program image: "; image is filled
// when the bytes read as one (parsed).
std::vector<std::string> CheckProgramImage(const std::vector<uint8_t>& bytes, image::ExeImage& image, bool& parsed);

// The libraries the launcher looks for when it links the image, for which
// carried (given the listed name) says no: the core library alone when the
// list is empty; neither the image's own "EXE" entry, nor slots the launcher
// skips, nor the optional model converters it does without.
std::vector<std::string> LibrariesNotCarried(const image::ExeImage& image,
                                             const std::function<bool(const std::string&)>& carried);

// For a plug-in, a warning: where else the launcher looks for it. For the
// core library, a problem (build refuses it): a player has no copy of it,
// so the game cannot start.
bool IsCoreLibraryName(const std::string& library);
std::string NotCarriedWarning(const std::string& library);
std::string CoreNotCarriedProblem(const std::string& library);

}  // namespace kesh::keshpack
