/*
 * Wraps a manual-reset platform event and turns creation, adoption and signalling failures into
 * win32_exception.
 */
#include "ext/event.h"

#include "ext/errors.h"

namespace ext {

event::event() {
    std::error_code ec;
    m_handle = plat::Event::Create(plat::Event::Mode::ManualReset, false, ec);
    // An invalid handle may come without an error code, so bad_file_descriptor stands in to keep
    // the exception from reporting success.
    if (!valid())
        throw win32_exception(ec ? ec : std::make_error_code(std::errc::bad_file_descriptor));
}

event::event(plat::Event adopted) : resource_holder(std::move(adopted)) {
    if (!valid()) throw win32_exception(std::make_error_code(std::errc::bad_file_descriptor));
}

void event::set() {
    if (!valid() || !m_handle.Set())
        throw win32_exception(std::make_error_code(std::errc::bad_file_descriptor));
}

}  // namespace ext
