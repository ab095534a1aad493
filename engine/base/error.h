// Errors are values. An Error carries a one-line text, an optional typed
// payload and the error it wraps, so callers can search the chain for a
// payload type (the exit-code carrier, the encryption error).
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace brisven::base {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "context: cause", with the cause kept reachable.
  static Error Wrap(std::string_view context, Error cause) {
    Error e(std::string(context) + ": " + cause.text_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  // An error that prints exactly as `inner` but carries `payload`; `inner`
  // stays reachable as its cause.
  template <class T>
  static Error WithPayload(Error inner, T payload) {
    Error e(inner.text_);
    e.payload_ = std::move(payload);
    e.cause_ = std::make_shared<const Error>(std::move(inner));
    return e;
  }

  // A fresh error with its own text and a payload, wrapping nothing.
  template <class T>
  static Error Carrying(std::string text, T payload) {
    Error e(std::move(text));
    e.payload_ = std::move(payload);
    return e;
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

  // The first payload of type T found along this error and its causes.
  template <class T>
  const T* Find() const {
    for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
      if (const T* p = std::any_cast<T>(&e->payload_)) return p;
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::any payload_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }
inline std::unexpected<Error> Wrapf(std::string_view context, Error cause) {
  return std::unexpected(Error::Wrap(context, std::move(cause)));
}

}  // namespace brisven::base
