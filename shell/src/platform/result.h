// A value or an error message, returned instead of thrown.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string message;
};

template <class T> class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can return a plain value or an `Error`.
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    // Index 0 is the value. Check this first: `value()` on an error, or `error()` on a value,
    // throws `std::bad_variant_access`.
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

} // namespace platform
