#include "launcher/private_folder_win32.h"

#include <aclapi.h>

#include <vector>

#include "common/unique_any_win32.h"

namespace kesh {

namespace {

// The process token's user, as a copy that lives as long as the result.
std::vector<BYTE> CurrentUserSid() {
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

std::vector<BYTE> LocalSystemSid() {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!InitializeSid(sid.data(), &nt, 1)) return {};
    *GetSidSubAuthority(sid.data(), 0) = SECURITY_LOCAL_SYSTEM_RID;
    return sid;
}

}  // namespace

DWORD CreatePrivateFolder(const char* name) {
    const std::vector<BYTE> user = CurrentUserSid();
    const std::vector<BYTE> system = LocalSystemSid();
    if (user.empty() || system.empty()) return ERROR_INVALID_SID;

    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                          GetLengthSid(const_cast<BYTE*>(user.data())) + GetLengthSid(const_cast<BYTE*>(system.data()));
    std::vector<BYTE> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, const_cast<BYTE*>(user.data())) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, const_cast<BYTE*>(system.data())) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor, const_cast<BYTE*>(user.data()), FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        // Nothing inherited from the temp folder is added to the list.
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    return CreateDirectoryA(name, &attributes) ? 0 : GetLastError();
}

bool IsOwnedByCurrentUserHandle(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    std::vector<BYTE> user = CurrentUserSid();
    const bool owned = owner != nullptr && !user.empty() && EqualSid(owner, user.data());
    LocalFree(descriptor);
    return owned;
}

}  // namespace kesh
