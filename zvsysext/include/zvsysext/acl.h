// Access control lists: which user holds which named right.
//
// An editable list (ZvACLAdm) holds users, roles and rights: grants and
// denials to users and roles, and roles that include other roles (cycles
// allowed). Compiling it gives a compiled list (ZvACL): for each user the
// set of rights it effectively has. A right is effective when the user or a
// role it reaches through inclusions grants it and neither the user nor any
// such role denies it: a denial wins wherever it stands.
//
// Names are byte strings without a zero, compared as unsigned bytes,
// case-sensitive, never trimmed; an empty name is a name.
//
// Both forms travel as blocks written into a composer and read from a
// parser (zvsys/composer.h); a compiled list can also come from the ini
// section "ACL:<name>" (keys: rights, values: the users granted them) and be
// written to the process log.
//
// A compiled list is immutable and reference counted: any thread holding a
// reference may check, enumerate, dump, copy or save it. An editable list has
// one owner and is used by one thread at a time (saving it writes scratch
// indices into its objects).
#pragma once

#include <cstdint>

#include "zvsys/composer.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"

namespace NS_ZvACL {
class ZvACL;     // a compiled list
class ZvACLAdm;  // an editable list
}  // namespace NS_ZvACL
typedef NS_ZvACL::ZvACLAdm ZvACLAdm;

// Called per (user, right) in name order: 0 goes on, COMMON:CANCEL_ENUM stops
// with success, any other code stops and is returned.
typedef ZvErrCode (*ZvACLEnumRightsCallback)(const char* user, const char* right, void* user_data);

// --- Compiled lists ----------------------------------------------------------

// 0 and *granted 1 or 0; an unknown user is no error (0).
ZV_API ZvErrCode ZvACLCheckRight(NS_ZvACL::ZvACL* acl, const char* user, const char* right,
                                 uint32_t* granted);
// The users whose names lie between the bounds (both included; null: open).
ZV_API ZvErrCode ZvACLEnumRights(NS_ZvACL::ZvACL* acl, const char* first_user,
                                 const char* last_user, ZvACLEnumRightsCallback callback,
                                 void* user_data);
ZV_API ZvErrCode ZvACLCreate(NS_ZvACL::ZvACL** acl);
ZV_API ZvErrCode ZvACLCreateFromAdm(ZvACLAdm* adm, NS_ZvACL::ZvACL** acl);
// Stores acl (null allowed) in *copy with a new reference.
ZV_API ZvErrCode ZvACLMakeNewPtr(NS_ZvACL::ZvACL* acl, NS_ZvACL::ZvACL** copy);
ZV_API ZvErrCode ZvACLFree(NS_ZvACL::ZvACL* acl);  // null allowed; always 0
// A new list with the same users and rights, through a block.
ZV_API ZvErrCode ZvACLCopyACL(NS_ZvACL::ZvACL** copy, NS_ZvACL::ZvACL* source);

// --- Editable lists ----------------------------------------------------------

ZV_API ZvErrCode ZvACLAdmCreate(ZvACLAdm** adm);
ZV_API ZvErrCode ZvACLAdmFree(ZvACLAdm* adm);  // null allowed; always 0
ZV_API ZvErrCode ZvACLAdmAddUser(ZvACLAdm* adm, const char* user);
ZV_API ZvErrCode ZvACLAdmAddRole(ZvACLAdm* adm, const char* role);
ZV_API ZvErrCode ZvACLAdmUserAddRole(ZvACLAdm* adm, const char* user, const char* role);
ZV_API ZvErrCode ZvACLAdmRoleAddRole(ZvACLAdm* adm, const char* role, const char* included);
// Grants and denials create the right when it is new; the last one counts.
ZV_API ZvErrCode ZvACLAdmUserGrantRight(ZvACLAdm* adm, const char* user, const char* right);
ZV_API ZvErrCode ZvACLAdmUserDenyRight(ZvACLAdm* adm, const char* user, const char* right);
ZV_API ZvErrCode ZvACLAdmRoleGrantRight(ZvACLAdm* adm, const char* role, const char* right);
ZV_API ZvErrCode ZvACLAdmRoleDenyRight(ZvACLAdm* adm, const char* role, const char* right);
// Removes the holder's entry; a right nobody holds any more leaves the list.
ZV_API ZvErrCode ZvACLAdmUserRevokeRight(ZvACLAdm* adm, const char* user, const char* right);
ZV_API ZvErrCode ZvACLAdmRoleRevokeRight(ZvACLAdm* adm, const char* role, const char* right);

// --- Blocks, ini sections and the log ----------------------------------------

// Compiled-list block: a header and a body compressed with snappy. A name
// above 128 bytes or a list above 64 MiB: COMMON:BUFFER_TOO_LARGE; a user
// with more than 65535 rights: COMMON:BUFFER_TOO_SMALL; nothing is written.
ZV_API ZvErrCode ZvACLSaveToBlock(NS_ZvACL::ZvACL* acl, IZvSysComposer* composer);
// Reads block versions 1 to 3 (version 1 bodies: ACL:COMPRESS, no codec).
ZV_API ZvErrCode ZvACLCreateFromBlock(NS_ZvACL::ZvACL** acl, IZvSysParser* parser);
ZV_API ZvErrCode ZvACLAdmSaveToBlock(ZvACLAdm* adm, IZvSysComposer* composer);
ZV_API ZvErrCode ZvACLAdmCreateFromBlock(ZvACLAdm** adm, IZvSysParser* parser);
// The section "ACL:<name>" of an ini (ZV_INI_PROCESS or ZvIniCustOpen's).
// A name above 1019 bytes, or a user name above 1026 bytes in a value:
// COMMON:BUFFER_TOO_LARGE.
ZV_API ZvErrCode ZvACLCreateFromIni(ZvIniHandle ini, const char* name, NS_ZvACL::ZvACL** acl);
// Layout 1 by user, 2 by right, 3 as an ini section; under "zvacl".
ZV_API ZvErrCode ZvACLDumpACL(NS_ZvACL::ZvACL* acl, uint32_t layout);
