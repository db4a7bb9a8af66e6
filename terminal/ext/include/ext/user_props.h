// What FutGetUserProp keeps for the whole application (GUI thread): the
// reply's 200-character text (the dealer's name) and its first 50-character
// text, both shown in the main frame's menu.
#pragma once

#include <string>

extern std::string g_strDealerName;
extern std::string g_strUserCode;
