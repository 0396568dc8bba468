#pragma once
// The exception classes of the run-time library. Messages are UTF-8.
#include <exception>
#include <string>

class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    virtual const char* ClassName() const { return "Exception"; }

  private:
    std::string message_;
};

#define QV_EXCEPTION_CLASS(Name, Base)                           \
    class Name : public Base {                                   \
      public:                                                    \
        using Base::Base;                                        \
        const char* ClassName() const override { return #Name; } \
    }

// The silent exception: the error box shows nothing for it.
QV_EXCEPTION_CLASS(EAbort, Exception);
QV_EXCEPTION_CLASS(EConvertError, Exception);
QV_EXCEPTION_CLASS(ERegistryException, Exception);
QV_EXCEPTION_CLASS(EDatabaseError, Exception);
// Failures reported by the table engine itself (file, lock, SQL).
QV_EXCEPTION_CLASS(EDBEngineError, EDatabaseError);
QV_EXCEPTION_CLASS(EInvalidOperation, Exception);
QV_EXCEPTION_CLASS(EOutOfResources, Exception);
QV_EXCEPTION_CLASS(EInvalidOp, Exception);
QV_EXCEPTION_CLASS(EInOutError, Exception);
