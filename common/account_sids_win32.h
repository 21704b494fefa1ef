// The accounts that may always write where the player may: the player (the
// process token's user), SYSTEM and the Administrators. Each is a copy that
// lives as long as the result; empty when the system could not give it.
#pragma once

#include <windows.h>

#include <vector>

#include "common/unique_any_win32.h"

namespace kesh {

inline std::vector<BYTE> CurrentUserSid() {
    UniqueKernelObject token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::vector<BYTE> copy(GetLengthSid(sid));
    if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
    return copy;
}

// A SID of the NT authority with one or two sub-authorities.
inline std::vector<BYTE> NtAuthoritySid(DWORD first, DWORD second = 0, BYTE count = 1) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!InitializeSid(sid.data(), &nt, count)) return {};
    *GetSidSubAuthority(sid.data(), 0) = first;
    if (count > 1) *GetSidSubAuthority(sid.data(), 1) = second;
    sid.resize(GetLengthSid(sid.data()));
    return sid;
}

inline std::vector<BYTE> LocalSystemSid() { return NtAuthoritySid(SECURITY_LOCAL_SYSTEM_RID); }

inline std::vector<BYTE> AdministratorsSid() {
    return NtAuthoritySid(SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 2);
}

}  // namespace kesh
