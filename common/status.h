// The one error style inside the system: a call that can fail returns a
// Status (a code and a message saying why) or a Result<T> (a value, or the
// Status that stands in its place). Only the export guard at the C boundary
// and the programs' main functions turn them into numbers and exit codes.
// Plain values: safe to pass between threads.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quilvane {

enum class StatusCode {
    kOk,
    kNotFound,         // a file that does not exist or does not open
    kIoError,          // a read or write that failed part way
    kInvalidData,      // content that cannot be read as what it should be
    kUnsupported,      // valid content outside what the system handles
    kInvalidState,     // a call the current state does not allow
    kInvalidArgument,  // a mistake in the request itself (a command line, say)
    kInterrupted,      // the user asked to stop (Ctrl-C, SIGTERM)
};

class Status {
public:
    // Success.
    Status() = default;

    static Status Ok() { return Status(); }
    static Status NotFound(std::string message) { return Status(StatusCode::kNotFound, std::move(message)); }
    static Status IoError(std::string message) { return Status(StatusCode::kIoError, std::move(message)); }
    static Status InvalidData(std::string message) {
        return Status(StatusCode::kInvalidData, std::move(message));
    }
    static Status Unsupported(std::string message) {
        return Status(StatusCode::kUnsupported, std::move(message));
    }
    static Status InvalidState(std::string message) {
        return Status(StatusCode::kInvalidState, std::move(message));
    }
    static Status InvalidArgument(std::string message) {
        return Status(StatusCode::kInvalidArgument, std::move(message));
    }
    static Status Interrupted(std::string message) {
        return Status(StatusCode::kInterrupted, std::move(message));
    }

    bool ok() const { return code_ == StatusCode::kOk; }
    StatusCode code() const { return code_; }
    // Why the call failed, in words fit for a user ("16 bits per sample (8
    // needed)"); empty on success.
    const std::string& message() const { return message_; }

    // The same failure with context in front: "sheet-12.tif: " + message.
    Status Prefixed(const std::string& context) const {
        return ok() ? *this : Status(code_, context + message_);
    }

private:
    Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}

    StatusCode code_ = StatusCode::kOk;
    std::string message_;
};

// A value or the reason there is none. REQUIRES for value(): ok().
template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    // REQUIRES: !status.ok().
    Result(Status status) : status_(std::move(status)) {}

    bool ok() const { return value_.has_value(); }
    const Status& status() const { return status_; }
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace quilvane
