// Whether a pack's names, read in the code page given, look like text read in
// the wrong one: the game maker then gets one line that names the code pages
// to try. A guess from the names alone; it never changes what is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesh::keshpack {

// True when a stored name is not text in the code page, or its decoded form
// holds C1 control characters (U+0080 to U+009F), or the stored bytes are
// UTF-8 with characters beyond ASCII (in a code page that is not UTF-8), or,
// in a code page of a Latin script (1252, 1250 and the like), three
// characters beyond ASCII follow one another, which names in such a script
// seldom have and another code page's text read in this one nearly always.
// In other code pages (1251, 932, ...) such runs are the names themselves.
bool NamesLookMisdecoded(const std::vector<std::string>& storedNames, uint32_t codePage);

// The one line that says so, without its newline; it offers code pages other
// than the one given.
std::string CodePageHint(const std::vector<std::string>& storedNames, uint32_t codePage);

}  // namespace kesh::keshpack
