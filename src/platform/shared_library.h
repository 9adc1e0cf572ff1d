#pragma once
// Libraries that only some features need, loaded when first used: a start
// that needs neither HTTP nor the keyring then never loads and relocates
// libcurl or libsecret, nor the dozens of libraries they pull in.
//
//   TAMBER_ASSIGN_OR_RETURN(auto curl, SharedLibrary::open("libcurl.so.4"));
//   decltype(&curl_easy_init) easy_init = nullptr;
//   TAMBER_TRY_STATUS(curl.bind(easy_init, "curl_easy_init"));
//
// A library, once loaded, stays loaded for the life of the process.

#include <string>

#include "shared/result.h"

namespace tamber::platform {

class SharedLibrary {
 public:
  // The library by its file name (a soname), with everything it needs;
  // fails with the loader's reason, naming the library.
  static Result<SharedLibrary> open(const std::string& name);

  // A function of the library (or of one it loaded), typed by the caller.
  template <class F>
  Result<F*> function(const char* symbol) const {
    auto address = lookup(symbol);
    if (!address.ok()) return std::move(address).error();
    return reinterpret_cast<F*>(*address);
  }

  // Points `target` at a function of the library, typed by the pointer.
  template <class F>
  Status bind(F*& target, const char* symbol) const {
    auto address = function<F>(symbol);
    if (!address.ok()) return std::move(address).error();
    target = *address;
    return {};
  }

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}
  Result<void*> lookup(const char* symbol) const;

  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace tamber::platform
