/*
 * Joins an error's message with those of its causes, outermost first, as in "open: read: denied";
 * the walk ends at the first cause that is not an Error.
 */
#include "orvalt/core/error.hpp"

namespace orvalt::inline core {

std::string Error::chain() const
{
    std::string text = m_message;
    std::exception_ptr next = m_cause;
    while (next) {
        try {
            std::rethrow_exception(next);
        } catch (Error const& e) {
            text += ": " + e.message();
            next = e.cause();
        } catch (std::exception const& e) {
            text += ": ";
            text += e.what();
            next = nullptr;
        } catch (...) {
            text += ": unknown error";
            next = nullptr;
        }
    }
    return text;
}

}
