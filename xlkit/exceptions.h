// The kit's exception family. Every kit exception is a standard exception:
// XlfException reports a condition of Excel's interface (the kinds Abort,
// Uncalculated, StackOverflow), XlfGeneralException and XlfNeverGetHere carry
// a message that becomes the formula's value.
#pragma once

#include <stdexcept>
#include <string>

namespace xlkit {

class XlfException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XlfExceptionAbort : public XlfException {
public:
    XlfExceptionAbort() : XlfException("Excel aborted the call") {}
};

class XlfExceptionUncalculated : public XlfException {
public:
    XlfExceptionUncalculated() : XlfException("uncalculated cell") {}
};

class XlfExceptionStackOverflow : public XlfException {
public:
    XlfExceptionStackOverflow() : XlfException("Excel stack overflow") {}
};

class XlfGeneralException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XlfNeverGetHere : public std::logic_error {
public:
    XlfNeverGetHere() : std::logic_error("Reached a never get here point") {}
};

} // namespace xlkit
