#include "tools/keshpack/system/code_page_hint.h"

#include "tools/keshpack/system/code_page.h"

namespace kesh::keshpack {

namespace {

constexpr uint32_t kUtf8CodePage = 65001;
constexpr size_t kUnlikelyRun = 3;

// The code pages of Latin scripts, whose names are mostly ASCII: there a run
// of characters beyond it is a sign of another code page's text. In every
// other code page (Cyrillic, Greek, Japanese, Chinese, ...) such runs are
// the names themselves.
constexpr uint32_t kLatinCodePages[] = {437,  850,  852,   857,   858,   860,   861,   863,   865,   1250,  1252, 1254,
                                        1257, 1258, 10000, 10029, 28591, 28592, 28593, 28594, 28599, 28603, 28605};

bool IsLatinCodePage(uint32_t codePage) {
    for (const uint32_t latin : kLatinCodePages) {
        if (latin == codePage) return true;
    }
    return false;
}

struct CodePageName {
    uint32_t codePage;
    const char* name;
};

// The code pages the hint offers, in the order it offers them.
constexpr CodePageName kOffered[] = {{1252, "Western"}, {1251, "Cyrillic"}, {1250, "Central European"},
                                     {1253, "Greek"},   {932, "Japanese"},  {936, "Chinese"},
                                     {949, "Korean"}};

// The length of the UTF-8 sequence that starts at text[at], 0 when none does.
size_t Utf8SequenceAt(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool IsUtf8BeyondAscii(const std::string& text) {
    bool beyond = false;
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceAt(text, at);
        if (length == 0) return false;
        beyond = beyond || length > 1;
        at += length;
    }
    return beyond;
}

// Decoded text (UTF-8): a C1 control, or (in a Latin code page) a run of
// characters beyond ASCII.
bool LooksMisdecoded(const std::string& utf8, bool latin) {
    size_t run = 0;
    for (size_t at = 0; at < utf8.size();) {
        const size_t length = Utf8SequenceAt(utf8, at);
        if (length == 0) return true;
        if (length == 2 && static_cast<unsigned char>(utf8[at]) == 0xC2 &&
            static_cast<unsigned char>(utf8[at + 1]) < 0xA0) {
            return true;
        }
        run = length > 1 ? run + 1 : 0;
        if (latin && run >= kUnlikelyRun) return true;
        at += length;
    }
    return false;
}

}  // namespace

bool NamesLookMisdecoded(const std::vector<std::string>& storedNames, uint32_t codePage) {
    for (const std::string& stored : storedNames) {
        std::string decoded;
        if (!DecodeFromCodePage(stored, codePage, decoded)) return true;
        if (codePage != kUtf8CodePage && IsUtf8BeyondAscii(stored)) return true;
        if (LooksMisdecoded(decoded, IsLatinCodePage(codePage))) return true;
    }
    return false;
}

std::string CodePageHint(const std::vector<std::string>& storedNames, uint32_t codePage) {
    // UTF-8 first when every name beyond ASCII is UTF-8.
    bool someUtf8 = false, allUtf8 = true;
    for (const std::string& stored : storedNames) {
        const bool beyond = IsUtf8BeyondAscii(stored);
        someUtf8 = someUtf8 || beyond;
        for (const char c : stored) allUtf8 = allUtf8 && (beyond || static_cast<unsigned char>(c) < 0x80);
    }
    std::string hint = "hint: names look like they were written in another code page than " + std::to_string(codePage) +
                       "; try --codepage ";
    std::vector<std::string> offered;
    if (someUtf8 && allUtf8 && codePage != kUtf8CodePage) offered.push_back("65001 (UTF-8)");
    for (const CodePageName& page : kOffered) {
        if (page.codePage != codePage) offered.push_back(std::to_string(page.codePage) + " (" + page.name + ")");
    }
    for (size_t i = 0; i < offered.size(); ++i) {
        hint += (i == 0 ? "" : i + 1 == offered.size() ? " or " : ", ") + offered[i];
    }
    return hint;
}

}  // namespace kesh::keshpack
