#include "launcher/private_folder_win32.h"

#include <vector>

#include "common/account_sids_win32.h"
#include "launcher/native_folder_win32.h"

namespace kesh {

namespace {

// The user's and SYSTEM's full access, nothing inherited from the folder
// above. The descriptor points into the buffers, which must outlive its use.
struct PrivateDescriptor {
    std::vector<BYTE> user;
    std::vector<BYTE> system;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor;
};

DWORD BuildPrivateDescriptor(PrivateDescriptor& d) {
    d.user = CurrentUserSid();
    d.system = LocalSystemSid();
    if (d.user.empty() || d.system.empty()) return ERROR_INVALID_SID;
    const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + GetLengthSid(d.user.data()) +
                          GetLengthSid(d.system.data());
    d.acl.resize(aclSize);
    PACL acl = reinterpret_cast<PACL>(d.acl.data());
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, d.user.data()) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, d.system.data()) ||
        !InitializeSecurityDescriptor(&d.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&d.descriptor, d.user.data(), FALSE) ||
        !SetSecurityDescriptorDacl(&d.descriptor, TRUE, acl, FALSE) ||
        // Nothing inherited from the temp folder is added to the list.
        !SetSecurityDescriptorControl(&d.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return GetLastError() != 0 ? GetLastError() : ERROR_INVALID_SECURITY_DESCR;
    }
    return 0;
}

}  // namespace

DWORD CreateHeldPrivateFolder(const char* name, UniqueFile& held) {
    held.reset();
    PrivateDescriptor d;
    if (const DWORD error = BuildPrivateDescriptor(d)) return error;
    wchar_t wide[MAX_PATH];
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH);
    if (length <= 1) return ERROR_INVALID_NAME;
    // The name is taken relative to the current folder, through a handle on it.
    const UniqueFile here(CreateFileA(".", FILE_TRAVERSE | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!here) return GetLastError();
    // CreateDirectory cannot hand back the folder it made; the native call
    // can. Shared for reading and writing, so that the run and others may
    // look into it; not for deletion, so that nobody removes or renames it.
    constexpr ULONG kFileCreate = 2;  // FILE_CREATE: fail when the name exists
    return NativeCreate(here.get(), wide, static_cast<size_t>(length - 1),
                        FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        kFileCreate, kOpenFolderOnly, &d.descriptor, held);
}

}  // namespace kesh
