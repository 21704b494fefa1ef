#include "image/plugin_folder_trust_win32.h"

#include <vector>

#include "common/account_sids_win32.h"
#include "common/unique_any_win32.h"

namespace kesh {

namespace {

// Rights that let an account put a file of its own where the launcher looks
// for one: add a file or folder, delete a child (and put another in its
// place), delete or take over the folder, or change its access list.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// S-1-3-0: in an entry that is only inherited it stands for whoever creates
// the file or folder, who could write in the folder already.
bool IsCreatorOwner(PSID sid) {
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    if (!InitializeSid(buffer, &creator, 1)) return false;
    *GetSidSubAuthority(buffer, 0) = SECURITY_CREATOR_OWNER_RID;
    return EqualSid(buffer, sid) != FALSE;
}

class TrustedAccounts {
public:
    TrustedAccounts() : m_sids{CurrentUserSid(), LocalSystemSid(), AdministratorsSid()} {}

    // sid is a valid one.
    bool Holds(PSID sid) const {
        for (const std::vector<BYTE>& trusted : m_sids) {
            if (!trusted.empty() && EqualSid(const_cast<BYTE*>(trusted.data()), sid)) return true;
        }
        return false;
    }

private:
    std::vector<BYTE> m_sids[3];
};

// Every entry of the list is read, inherited ones and those that only pass
// to what the folder will hold included: a plug-in folder made later in it
// gets them.
bool OnlyTrustedAllowedToWrite(PACL dacl, const TrustedAccounts& trusted) {
    ACL_SIZE_INFORMATION size = {};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return false;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: continue;
            case ACCESS_ALLOWED_ACE_TYPE: break;
            default: return false;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kWriteRights) == 0) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!IsValidSid(sid)) return false;
        if (trusted.Holds(sid)) continue;
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 && IsCreatorOwner(sid)) continue;
        return false;
    }
    return true;
}

}  // namespace

bool OnlyThePlayerMayWrite(PSID owner, PACL dacl) {
    const TrustedAccounts trusted;
    return dacl != nullptr && owner != nullptr && IsValidSid(owner) && trusted.Holds(owner) &&
           OnlyTrustedAllowedToWrite(dacl, trusted);
}

bool OnlyThePlayerMayWrite(const char* folder) {
    // Read through a handle rather than by name: the call by name loads a
    // further system library by bare name, while the run's search already
    // includes the game's folder.
    const UniqueFile handle(CreateFileA(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return false;
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    GetKernelObjectSecurity(handle.get(), wanted, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> descriptor(needed);
    if (!GetKernelObjectSecurity(handle.get(), wanted, descriptor.data(), needed, &needed)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted)) {
        return false;
    }
    // No list at all allows everyone everything, as a null one does.
    return OnlyThePlayerMayWrite(owner, present ? dacl : nullptr);
}

}  // namespace kesh
