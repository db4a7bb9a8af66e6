/*
 * Builds error texts from the standard error categories; an error_code uses its own category, so
 * non-errno codes work too.
 */
#include "util/errno_text.h"

namespace NS_ZvSys {

std::string ErrnoText(int error) {
    return std::system_category().message(error);
}

std::string SystemErrorText(int error) {
    return std::to_string(error) + "-'" + ErrnoText(error) + "'";
}

std::string SystemErrorText(const std::error_code& ec) {
    return std::to_string(ec.value()) + "-'" + ec.message() + "'";
}

}  // namespace NS_ZvSys
