#pragma once
// Libraries that only a few commands need (the HTTP client, the update
// archive reader, the keyring, the desktop's opener, the sound server) are
// opened on first use instead of linked: linked, they and everything they
// pull in are mapped at every start of the command line.
//
//   namespace lazy {
//   ORVANE_LAZY_FN(platform::kLibCurl, curl_easy_init)
//   }
//   CURL* h = lazy::curl_easy_init();
//
// The function's type comes from its header, so calls are checked as before.

#include <utility>

namespace orvane::platform {

inline constexpr const char* kLibCurl = "libcurl.so.4";
inline constexpr const char* kLibArchive = "libarchive.so.13";
// The symbols of a library's own dependencies are found through it too
// (libsecret: GLib's; the simple sound-server client: the full client's).
inline constexpr const char* kLibGio = "libgio-2.0.so.0";
inline constexpr const char* kLibSecret = "libsecret-1.so.0";
inline constexpr const char* kLibPulseSimple = "libpulse-simple.so.0";

// The symbol of the library, which is opened once and never closed. A
// library or symbol that is missing ends the process with a message, as the
// loader would have at start had it been linked.
void* lazy_symbol(const char* library, const char* name);

}  // namespace orvane::platform

#define ORVANE_LAZY_FN(library, fn)                                                                    \
  template <class... A>                                                                                \
  inline auto fn(A&&... a) -> decltype(::fn(std::forward<A>(a)...)) {                                  \
    static const auto real = reinterpret_cast<decltype(&::fn)>(::orvane::platform::lazy_symbol(library, #fn)); \
    return real(std::forward<A>(a)...);                                                                \
  }

// The same for a library whose header renames its functions by version
// (ICU's u_strToLower is u_strToLower_72): the name is expanded first.
#define ORVANE_LAZY_FN_RENAMED(library, fn) ORVANE_LAZY_FN(library, fn)

// The address of such a function, to hand to the library as a callback.
#define ORVANE_LAZY_ADDRESS(library, fn) \
  (reinterpret_cast<decltype(&::fn)>(::orvane::platform::lazy_symbol(library, #fn)))
