// Error codes of the compression layer and the small value object that carries
// one back from the file view's operations. Plain values: safe on any thread.
#pragma once

#include <cstdint>
#include <string>

// Result codes of every layer call; 0 is success. The numbers are stable so a
// caller may pass them on as process-visible codes.
enum NCSError : int32_t {
    NCS_SUCCESS = 0,
    NCS_FILE_OPEN_FAILED = 1,   // the output could not be created
    NCS_FILE_WRITE_FAILED = 2,  // writing or finishing the output failed
    NCS_INVALID_FILE_INFO = 3,  // the image description is unusable
    NCS_INVALID_COMPRESS_SETTINGS = 4,
    NCS_FILE_NOT_OPEN = 5,         // an operation that needs an open output
    NCS_ALREADY_WRITTEN = 6,       // Write called a second time
    NCS_READ_CALLBACK_FAILED = 7,  // the read callback answered false
    NCS_USER_CANCELLED = 8,        // the cancel callback asked to stop
    NCS_ENCODER_FAILED = 9,        // the codec refused or failed
    NCS_OUT_OF_MEMORY = 10,
    NCS_NOT_SUPPORTED = 11,      // e.g. opening for reading
    NCS_INVALID_PARAMETER = 47,  // no client, or a client with no file object
};

// The outcome of one operation: a code and, on failure, a short explanation.
// Returned by value; the caller may ignore it.
class CNCSError {
public:
    CNCSError() = default;
    explicit CNCSError(NCSError code, std::string text = std::string());
    ~CNCSError();

    NCSError GetErrorNumber() const { return code_; }
    const std::string& GetErrorMessage() const { return text_; }
    bool Success() const { return code_ == NCS_SUCCESS; }

private:
    NCSError code_ = NCS_SUCCESS;
    std::string text_;
};
