/*
 * Builds error messages from the outside in while carrying the wrapped kinds along unchanged, so
 * callers test for a kind and not for text.
 */
#include "lib/core/support/errors.hpp"

#include <exception>

namespace veltmark {

Error::Error(const ErrorKind& kind)
    : std::runtime_error(std::string(kind.text)), m_kinds{&kind} {}

Error::Error(const ErrorKind& kind, std::string_view reason)
    : std::runtime_error(std::string(kind.text) + ": " + std::string(reason)), m_kinds{&kind} {}

Error::Error(std::string message, std::vector<const ErrorKind*> kinds)
    : std::runtime_error(std::move(message)), m_kinds(std::move(kinds)) {}

bool Error::is(const ErrorKind& kind) const {
    for (const ErrorKind* k : m_kinds) {
        // Compares addresses: two kinds with equal text are still different.
        if (k == &kind) {
            return true;
        }
    }
    return false;
}

Error Error::wrap(std::string_view operation) const {
    return Error(std::string(operation) + ": " + what(), m_kinds);
}

void rethrowWrapped(std::string_view operation) {
    try {
        // Throws the current exception again to learn its type, so it must be called while one is
        // being handled.
        throw;
    } catch (const Error& e) {
        // `Error` comes first because it is a std::exception too and would lose its kinds below.
        throw e.wrap(operation);
    } catch (const std::exception& e) {
        throw Error(std::string(operation) + ": " + e.what());
    }
}

bool errorIs(const std::exception& e, const ErrorKind& kind) {
    const auto* err = dynamic_cast<const Error*>(&e);
    return err != nullptr && err->is(kind);
}

} // namespace veltmark
