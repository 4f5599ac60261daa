#pragma once

// One error type for the whole core: an outermost message, optionally
// wrapping the error that caused it. Commands answer what() only, which is
// the outermost message; the causes are kept for diagnostics.

#include <exception>
#include <string>
#include <utility>

namespace orvalt::inline core {

class Error : public std::exception {
public:
    explicit Error(std::string message)
        : m_message(std::move(message))
    {
    }
    // `context` becomes the outermost message; `cause` is kept beneath it.
    Error(std::string context, std::exception_ptr cause)
        : m_message(std::move(context))
        , m_cause(std::move(cause)) // NOLINT(bugprone-throw-keyword-missing): keeps a caught exception, makes none
    {
    }

    char const* what() const noexcept override { return m_message.c_str(); }
    std::string const& message() const { return m_message; }
    std::exception_ptr const& cause() const { return m_cause; }

    // "outer: cause: cause's cause", for logs and test failure output.
    std::string chain() const;

private:
    std::string m_message;
    std::exception_ptr m_cause;
};

// Runs `body`; any exception it throws is rethrown as an Error whose
// outermost message is `context`, with the original as its cause.
template<typename Body>
auto with_context(std::string context, Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        throw Error(std::move(context), std::current_exception());
    }
}

}
