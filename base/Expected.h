#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// The outcome of an operation that may fail: a value, or an error value the caller shows or acts on (the
// start-up error, a refused frame's reason). Errors are values at every boundary: nothing in the stores, the
// hook installer or the protocol throws past one; failures travel back as these.
template <typename E>
struct Unexpected {
    // Spelled out so that Unexpected(error) builds with compilers before parenthesised aggregate
    // initialisation (clang 14, the fuzz build's).
    explicit Unexpected(E failure) : error(std::move(failure)) {}
    E error;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// The value of an operation that only succeeds or fails.
struct Done {
    bool operator==(const Done&) const = default;
};

template <typename T, typename E>
class Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    // The value when there is one; the error is dropped.
    std::optional<T> optional() const { return ok() ? std::optional<T>(value()) : std::nullopt; }
    const E& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};
