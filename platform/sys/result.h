// A value or the reason it could not be had: what our own helpers return
// instead of throwing. Interfaces the system defines keep their -1/0 returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace veltrane::sys {

struct Error {
    std::string reason;
    int code = 0;  // errno, or a code the caller defines; 0 when there is none
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Success or the reason of a failure, for operations that yield nothing.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), error_(std::move(error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

inline Error MakeError(std::string reason, int code = 0) { return Error{std::move(reason), code}; }

}  // namespace veltrane::sys
