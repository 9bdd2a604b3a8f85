#pragma once
// The permission keys, their descriptions, and what each profile may do
// before an administrator edits a user's permissions.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

struct PermissionInfo {
    const char* key;
    const char* descricao;
};

// Every key, in the order the permission editor groups them.
const std::vector<PermissionInfo>& permissionCatalogue();
bool isPermissionKey(std::string_view key);

// ADMIN or one of the profiles with defaults: the profiles a user may have.
bool isProfile(std::string_view perfil);

// The profile's defaults; ADMIN has every key.
bool profileAllows(std::string_view perfil, std::string_view key);

// Every key with true or false: the profile's defaults, then the user's own
// settings; an administrator has every key whatever is stored.
std::map<std::string, bool> effectivePermissions(std::string_view perfil,
                                                 const std::map<std::string, bool>& own);

}  // namespace mervana::service
