// The exception kinds of the picture toolkit that the GIF module raises or expects.
// Every failure in Animora is one of these, carrying the message text the user sees.
#pragma once

#include <exception>
#include <string>

namespace animora {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// A picture whose data cannot be understood.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// An operation a picture cannot perform in its current state ("Scan line index out of range").
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// Memory could not be had. Allocation failures anywhere in the module end up here, never in
// std::bad_alloc escaping to the caller.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
    using Exception::Exception;
};

class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// "Cannot assign a X to a Y".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// The silent exception: unwinds an operation without an error box.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Runs `f`, turning std::bad_alloc into EOutOfMemory so that callers see one error model.
template <typename F>
decltype(auto) GuardAllocation(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

} // namespace animora
