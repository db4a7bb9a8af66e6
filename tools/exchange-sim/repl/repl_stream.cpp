#include "repl_stream.h"

namespace zvexch {

ReplStream::ReplStream(std::string name, NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number)
    : m_name(std::move(name)), m_scheme(scheme) {
    if (life_number >= 0 && m_scheme) {
        NS_ZvSysScheme::ZvDBScheme* copy = nullptr;
        if (ZvSchemeCopySchemeWithNewLifeNum(m_scheme, &copy, life_number) == 0) {
            ZvSchemeFreeScheme(m_scheme);
            m_scheme = copy;
        }
    }
}

ReplStream::~ReplStream() {
    ZvSchemeFreeScheme(m_scheme);
}

}  // namespace zvexch
