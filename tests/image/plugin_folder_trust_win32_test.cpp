// Whether the folder that holds the plug-in folders is the player's alone:
// access lists built in memory from the player's own accounts and others',
// with each kind of entry that could let someone else put a file there; and
// real folders, as the system reports their lists.
#include "image/plugin_folder_trust_win32.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/account_sids_win32.h"
#include "testkit/scratch_folder.h"

namespace kesh {
namespace {

using Sid = std::vector<BYTE>;

// Allocates the largest size a SID can take, fills in the authority and each sub-authority, then
// shrinks the vector to GetLengthSid so its size is the SID's real length; List copies exactly
// e.sid.size() bytes for callback entries. For Everyone, one sub-authority gives 8 + 4 = 12 bytes.
Sid MakeSid(SID_IDENTIFIER_AUTHORITY authority, const std::vector<DWORD>& parts) {
    Sid sid(SECURITY_MAX_SID_SIZE);
    EXPECT_TRUE(InitializeSid(sid.data(), &authority, static_cast<BYTE>(parts.size())));
    for (size_t i = 0; i < parts.size(); ++i) *GetSidSubAuthority(sid.data(), static_cast<DWORD>(i)) = parts[i];
    sid.resize(GetLengthSid(sid.data()));
    return sid;
}

Sid Everyone() { return MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}); }
Sid Users() { return MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}); }
Sid AuthenticatedUsers() { return MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID}); }
// An account SID built from made-up numbers, so it matches none of the player's own accounts.
Sid AnotherUser() { return MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_NT_NON_UNIQUE, 1, 2, 3, 1001}); }
Sid CreatorOwner() { return MakeSid(SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_OWNER_RID}); }

// Which kind of entry List adds for an Entry; AllowCallback entries are built byte by byte in List
// rather than through an add helper.
enum class Kind { Allow, Deny, AllowCallback };

struct Entry {
    Kind kind;
    Sid sid;
    ACCESS_MASK mask;
    // Inheritance flags for the entry; 0 means it applies to the folder itself and is passed on to
    // nothing made inside it.
    DWORD flags = 0;
};

// kInherited applies to the folder and to the files and folders made in it; adding
// INHERIT_ONLY_ACE makes the entry reach only those children and not the folder itself.
constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr DWORD kOnlyInherited = kInherited | INHERIT_ONLY_ACE;

// The player's, SYSTEM's and the Administrators' full access, as a user's
// own TEMP has it, then the entries given.
std::vector<BYTE> List(const std::vector<Entry>& extra) {
    // The three full-access entries always come first and the case's entries are appended after
    // them, so every case differs from a user's own TEMP only by its extra entries.
    std::vector<Entry> entries = {{Kind::Allow, CurrentUserSid(), FILE_ALL_ACCESS, kInherited},
                                  {Kind::Allow, LocalSystemSid(), FILE_ALL_ACCESS, kInherited},
                                  {Kind::Allow, AdministratorsSid(), FILE_ALL_ACCESS, kInherited}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    // A fixed 4096-byte buffer holds the three base entries and the one extra each case adds; an
    // entry that did not fit would make the add fail the EXPECT.
    std::vector<BYTE> acl(4096);
    const PACL list = reinterpret_cast<PACL>(acl.data());
    EXPECT_TRUE(InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION_DS));
    for (Entry& e : entries) {
        // An empty SID would mean MakeSid or an account lookup failed, and its data() pointer
        // would not point at a SID.
        EXPECT_FALSE(e.sid.empty());
        switch (e.kind) {
            case Kind::Allow:
                EXPECT_TRUE(AddAccessAllowedAceEx(list, ACL_REVISION_DS, e.flags, e.mask, e.sid.data()));
                break;
            case Kind::Deny:
                EXPECT_TRUE(AddAccessDeniedAceEx(list, ACL_REVISION_DS, e.flags, e.mask, e.sid.data()));
                break;
            case Kind::AllowCallback: {
                // Laid out as an allowing entry, under another type.
                std::vector<BYTE> entry(sizeof(ACCESS_ALLOWED_CALLBACK_ACE) - sizeof(DWORD) + e.sid.size());
                auto* ace = reinterpret_cast<ACCESS_ALLOWED_CALLBACK_ACE*>(entry.data());
                ace->Header.AceType = ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
                ace->Header.AceFlags = static_cast<BYTE>(e.flags);
                ace->Header.AceSize = static_cast<WORD>(entry.size());
                ace->Mask = e.mask;
                std::memcpy(&ace->SidStart, e.sid.data(), e.sid.size());
                // MAXDWORD as the index appends the entry at the end of the list, after the
                // entries already added.
                EXPECT_TRUE(AddAce(list, ACL_REVISION_DS, MAXDWORD, entry.data(), static_cast<DWORD>(entry.size())));
                break;
            }
        }
    }
    // The whole 4096-byte buffer is returned; the list's extent is held in its header, not in the
    // vector's length.
    return acl;
}

TEST(PluginFolderTrust, OnlyThePlayersOwnAccountsMayWrite) {
    // The player is passed as owner in every case, so only the list decides each result.
    const Sid user = CurrentUserSid();
    const struct {
        const char* why;
        std::vector<Entry> extra;
        bool trusted;
    } cases[] = {
        {"a user's own TEMP: the player, SYSTEM and the Administrators", {}, true},
        {"everyone may read and list it", {{Kind::Allow, Everyone(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}}, true},
        {"everyone may add a file", {{Kind::Allow, Everyone(), FILE_ADD_FILE}}, false},
        {"the users may add a folder (as C:\\ lets them)", {{Kind::Allow, Users(), FILE_ADD_SUBDIRECTORY}}, false},
        {"signed-in users may delete what it holds", {{Kind::Allow, AuthenticatedUsers(), FILE_DELETE_CHILD}}, false},
        {"another user may change the list", {{Kind::Allow, AnotherUser(), WRITE_DAC}}, false},
        {"another user may take it over", {{Kind::Allow, AnotherUser(), WRITE_OWNER}}, false},
        {"another user may delete it", {{Kind::Allow, AnotherUser(), DELETE}}, false},
        {"everyone may write, in generic rights", {{Kind::Allow, Everyone(), GENERIC_WRITE}}, false},
        {"everyone has all, in generic rights", {{Kind::Allow, Everyone(), GENERIC_ALL}}, false},
        {"a plug-in folder made in it later would let the users write",
         {{Kind::Allow, Users(), FILE_GENERIC_WRITE, kOnlyInherited}},
         false},
        {"whoever makes a file or folder in it gets it whole (the creator could write already)",
         {{Kind::Allow, CreatorOwner(), FILE_ALL_ACCESS, kOnlyInherited}},
         true},
        {"an entry for the creator on the folder itself is no known account",
         {{Kind::Allow, CreatorOwner(), FILE_ALL_ACCESS}},
         false},
        {"an entry that denies others only takes away", {{Kind::Deny, Everyone(), FILE_ALL_ACCESS}}, true},
        {"an allowing entry of a kind not read here", {{Kind::AllowCallback, Everyone(), FILE_ADD_FILE}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<BYTE> acl = List(c.extra);
        // The const_cast is there because the function is passed a non-const SID pointer; the
        // test's SID is not written through it.
        EXPECT_EQ(c.trusted, OnlyThePlayerMayWrite(const_cast<BYTE*>(user.data()), reinterpret_cast<PACL>(acl.data())));
    }
}

TEST(PluginFolderTrust, TheOwnerMustBeOneOfThemAndTheListPresent) {
    std::vector<BYTE> acl = List({});
    const PACL list = reinterpret_cast<PACL>(acl.data());
    // A list with a header and no entries, sizeof(ACL) bytes; unlike nullptr, which means no list
    // at all, it grants nobody anything.
    std::vector<BYTE> empty(sizeof(ACL));
    ASSERT_TRUE(InitializeAcl(reinterpret_cast<PACL>(empty.data()), static_cast<DWORD>(empty.size()), ACL_REVISION));
    const struct {
        const char* why;
        Sid owner;
        PACL dacl;
        bool trusted;
    } cases[] = {
        {"owned by the player", CurrentUserSid(), list, true},
        {"owned by SYSTEM", LocalSystemSid(), list, true},
        {"owned by the Administrators", AdministratorsSid(), list, true},
        {"owned by another user, who may change the list at will", AnotherUser(), list, false},
        {"owned by everyone", Everyone(), list, false},
        {"no list at all: everyone may do everything", CurrentUserSid(), nullptr, false},
        {"an empty list: nobody but the owner may change anything", CurrentUserSid(),
         reinterpret_cast<PACL>(empty.data()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.trusted, OnlyThePlayerMayWrite(const_cast<BYTE*>(c.owner.data()), c.dacl));
    }
    // With no owner the folder is expected not to be trusted even though the list is the plain
    // one.
    EXPECT_FALSE(OnlyThePlayerMayWrite(nullptr, list)) << "no owner";
}

// Under Wine a folder's list follows its permission bits: a new folder in
// the test's TEMP is the user's, and one that everyone may write (set
// through its list, which becomes the bits) is not.
TEST(PluginFolderTrust, RealFoldersAsTheSystemReportsThem) {
    testkit::ScratchFolder scratch("plugin_folder_trust");
    const std::string own = scratch.Path("own");
    const std::string shared = scratch.Path("shared");
    // Null security attributes let the new folder take the list it inherits from the scratch
    // folder.
    ASSERT_TRUE(CreateDirectoryA(own.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(shared.c_str(), nullptr));
    // Everyone may read and write, inherited by anything made in the folder.
    std::vector<BYTE> acl = List({{Kind::Allow, Everyone(), FILE_GENERIC_READ | FILE_GENERIC_WRITE, kInherited}});
    // The PROTECTED flag stops the parent's entries from being inherited, so the folder's list is
    // exactly the one given; owner and group are left unchanged since only the list is set.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              SetNamedSecurityInfoA(const_cast<char*>(shared.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<PACL>(acl.data()), nullptr));

    EXPECT_TRUE(OnlyThePlayerMayWrite(own.c_str()));
    EXPECT_FALSE(OnlyThePlayerMayWrite(shared.c_str()));
    // A folder that does not exist has no list that can be read, and that is expected to count as
    // not trusted.
    EXPECT_FALSE(OnlyThePlayerMayWrite(scratch.Path("missing").c_str())) << "a list that cannot be read";
}

}  // namespace
}  // namespace kesh
