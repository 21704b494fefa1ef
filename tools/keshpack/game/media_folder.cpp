/*
 * Decides which files under a media folder go into the pack and counts the ones left out. Each
 * --exclude pattern is normalised, split into character tokens and matched, ignoring ASCII case,
 * by a table filled from the last token back. Excludes applies a pattern to each name, or each
 * leading path, of a file. MediaFilter keeps its rules in a fixed order: system file names, then
 * the .git folder, then the patterns as given. Keep charges each dropped file to the first rule
 * that takes it, and LeftOutSummary folds those counts into one line.
 */
#include "tools/keshpack/game/media_folder.h"

#include <algorithm>
#include <cstdint>

#include "common/ascii_case.h"

namespace kesh::keshpack {

namespace {

// Matched against the file name alone, at any depth and in any ASCII case; their indexes are the
// first rule indexes in MediaFilter.
const char* const kSystemFiles[] = {"Thumbs.db", "desktop.ini", ".DS_Store"};
// Matched against folder names only, so a file that is itself named .git is kept.
const char kSystemFolder[] = ".git";

enum class TokenKind { Literal, AnyChar, Star, DoubleStar, DoubleStarFolder };

struct Token {
    TokenKind kind;
    std::string literal;  // one character, UTF-8
};

std::string LowerAscii(std::string text) {
    for (char& c : text) c = kesh::LowerAscii(c);
    return text;
}

// One character a piece, a UTF-8 sequence kept whole, so that "?" takes a
// whole letter of a name in any language.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        while (i + n < text.size() && (static_cast<uint8_t>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::vector<Token> Tokens(const std::string& pattern) {
    std::vector<Token> tokens;
    const std::vector<std::string> chars = Characters(pattern);
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] == "?") {
            tokens.push_back({TokenKind::AnyChar, ""});
        } else if (chars[i] != "*") {
            tokens.push_back({TokenKind::Literal, chars[i]});
        } else if (i + 1 < chars.size() && chars[i + 1] == "*") {
            ++i;
            const bool folder = i + 1 < chars.size() && chars[i + 1] == "/";
            if (folder) ++i;
            tokens.push_back({folder ? TokenKind::DoubleStarFolder : TokenKind::DoubleStar, ""});
        } else {
            tokens.push_back({TokenKind::Star, ""});
        }
    }
    return tokens;
}

std::string NormalPattern(std::string pattern) {
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    while (pattern.size() > 1 && pattern[0] == '/') pattern.erase(0, 1);
    return LowerAscii(pattern);
}

std::vector<std::string> Split(const std::string& relative) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : relative + "/") {
        if (c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return parts;
}

bool SameName(const std::string& a, const char* b) { return EqualsIgnoringAsciiCase(a, b); }

// Does a pattern leave out the file at parts? Without "/" it names a file or
// a folder at any depth; ending in "/", a folder only; with "/" inside, the
// path below the media folder, of the file or of a folder above it.
bool Excludes(const std::string& pattern, const std::vector<std::string>& parts) {
    std::string p = NormalPattern(pattern);
    const bool folderOnly = p.size() > 1 && p.back() == '/';
    if (folderOnly) p.pop_back();
    // With a trailing slash the last part, the file's own name, is never tested, so "saves/"
    // leaves out saves/a.dat but not a file named saves. Keep calls this only with parts not
    // empty.
    const size_t names = folderOnly ? parts.size() - 1 : parts.size();
    if (p.find('/') == std::string::npos) {
        for (size_t i = 0; i < names; ++i) {
            if (GlobMatches(p, parts[i])) return true;
        }
        return false;
    }
    std::string path;
    for (size_t i = 0; i < names; ++i) {
        path += (i == 0 ? "" : "/") + parts[i];
        if (GlobMatches(p, path)) return true;
    }
    return false;
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& text) {
    const std::vector<Token> tokens = Tokens(NormalPattern(pattern));
    const std::vector<std::string> chars = Characters(LowerAscii(text));
    const size_t n = chars.size();
    // matched[j]: the tokens from i on match the text from j on, filled from
    // the last token back, so the time is tokens x characters whatever the
    // stars: no pattern can make it back-track for ever.
    std::vector<char> next(n + 1, 0), matched(n + 1, 0);
    // An empty tail of tokens matches only the empty tail of text, so with no tokens the result is
    // true only for empty text.
    next[n] = 1;
    for (size_t i = tokens.size(); i-- > 0;) {
        const Token& t = tokens[i];
        // endsFolder: some run from j on that ends in "/" is followed by a match.
        bool endsFolder = false;
        for (size_t j = n + 1; j-- > 0;) {
            const bool slash = j < n && chars[j] == "/";
            switch (t.kind) {
                case TokenKind::Literal: matched[j] = j < n && chars[j] == t.literal && next[j + 1]; break;
                case TokenKind::AnyChar: matched[j] = j < n && !slash && next[j + 1]; break;
                // A single star never takes "/", so "*.png" fails against "art/a.png"; Excludes
                // still catches that file by matching "a.png" on its own.
                case TokenKind::Star: matched[j] = next[j] || (j < n && !slash && matched[j + 1]); break;
                case TokenKind::DoubleStar: matched[j] = next[j] || (j < n && matched[j + 1]); break;
                case TokenKind::DoubleStarFolder:
                    endsFolder = j < n && ((slash && next[j + 1]) || endsFolder);
                    matched[j] = next[j] || endsFolder;
                    break;
            }
        }
        // After the swap, next holds this token's row for the token before it, and the old row in
        // matched is overwritten in full on the next pass.
        std::swap(next, matched);
    }
    return next[0] != 0;
}

MediaFilter::MediaFilter(const std::vector<std::string>& excludes) {
    // Every rule starts at zero files; m_patterns keeps the raw patterns, so each rule after the
    // system rules reads the pattern at its index minus their count.
    for (const char* name : kSystemFiles) m_rules.push_back({name, true, 0});
    m_rules.push_back({kSystemFolder, true, 0});
    for (const std::string& pattern : excludes) m_rules.push_back({"--exclude " + pattern, false, 0});
    m_patterns = excludes;
}

bool MediaFilter::Keep(const std::string& relative) {
    const std::vector<std::string> parts = Split(relative);
    // A path made only of slashes splits into nothing and is kept.
    if (parts.empty()) return true;
    const size_t systemFiles = sizeof kSystemFiles / sizeof kSystemFiles[0];
    for (size_t r = 0; r < systemFiles; ++r) {
        // The first rule that applies takes the file, so each left-out file is counted once, under
        // the earliest rule.
        if (SameName(parts.back(), kSystemFiles[r])) {
            ++m_rules[r].files;
            return false;
        }
    }
    // Only folder parts are tested; the last part is the file's own name.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (SameName(parts[i], kSystemFolder)) {
            ++m_rules[systemFiles].files;
            return false;
        }
    }
    for (size_t r = systemFiles + 1; r < m_rules.size(); ++r) {
        if (Excludes(m_patterns[r - systemFiles - 1], parts)) {
            ++m_rules[r].files;
            return false;
        }
    }
    return true;
}

std::string LeftOutSummary(const std::vector<LeftOutFiles>& rules) {
    size_t system = 0, excluded = 0;
    std::string names;
    for (const LeftOutFiles& rule : rules) {
        if (rule.files == 0) continue;
        // Excluded files are added up together and their patterns never named; only system rules
        // appear by name.
        if (!rule.systemFile) {
            excluded += rule.files;
            continue;
        }
        system += rule.files;
        names += (names.empty() ? "" : ", ") + rule.rule;
    }
    std::string line;
    // Two Thumbs.db files, one file under .git and three excluded files give "left out 3 system
    // files (Thumbs.db, .git); --exclude left out 3 files"; with nothing left out the line stays
    // empty.
    if (system != 0) {
        line =
            "left out " + std::to_string(system) + (system == 1 ? " system file (" : " system files (") + names + ")";
    }
    if (excluded != 0) {
        line += (line.empty() ? "" : "; ") + std::string("--exclude left out ") + std::to_string(excluded) +
                (excluded == 1 ? " file" : " files");
    }
    return line;
}

}  // namespace kesh::keshpack
