// How every operation on files and projects reports failure: it returns an
// Expected, which holds either its value or the Failure that says, on one
// line, why there is none.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vesmarel {

// What failed, where callers must tell it apart: an input that could not be
// had at all (opened, read, held in memory, held unchanged), or one that was
// read but is not a well-formed project.
enum class FailureKind { CannotOpen, Malformed };

// Why an operation failed: one line, in the words its callers show
// ("cannot open 'x.prj': no such file or folder"), or for the lowest file
// operations the reason alone ("the file is read-only"), which their callers
// put into such a line.
struct Failure {
    std::string message;
    FailureKind kind = FailureKind::CannotOpen;
};

// A value of type T, or the Failure that took its place.
template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return state_.index() == 0; }

    T& operator*() & { return std::get<0>(state_); }
    const T& operator*() const& { return std::get<0>(state_); }
    T&& operator*() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }

    const Failure& failure() const { return std::get<1>(state_); }
    const std::string& message() const { return failure().message; }

private:
    std::variant<T, Failure> state_;
};

// Done, or the Failure that stopped it.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failure_(std::move(failure)) {}

    explicit operator bool() const { return !failure_; }

    const Failure& failure() const { return failure_.value(); }
    const std::string& message() const { return failure().message; }

private:
    std::optional<Failure> failure_;
};

}  // namespace vesmarel
