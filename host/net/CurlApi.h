// CurlApi: the libcurl entry points the web transfers call, as a table the library fills the first
// time it is asked for. The program does not link libcurl: with its TLS, name and authentication
// libraries it is some two dozen shared objects the dynamic loader would map, relocate and search
// on every start (and again for each library loaded after, the GL driver among them), while most
// runs reach their first frame before any transfer. HttpClient.cpp is the only caller.
#pragma once

#include <curl/curl.h>

#include <string>

namespace host::net {

// The entry points, by their names less "curl_"; the types are the header's own.
#define HOST_CURL_ENTRIES(X)                                                                                 \
  X(global_init)                                                                                             \
  X(easy_init)                                                                                               \
  X(easy_setopt)                                                                                             \
  X(easy_getinfo)                                                                                            \
  X(easy_strerror)                                                                                           \
  X(easy_cleanup)                                                                                            \
  X(multi_init)                                                                                              \
  X(multi_setopt)                                                                                            \
  X(multi_add_handle)                                                                                        \
  X(multi_remove_handle)                                                                                     \
  X(multi_socket_action)                                                                                     \
  X(multi_info_read)                                                                                         \
  X(multi_cleanup)                                                                                           \
  X(slist_append)                                                                                            \
  X(slist_free_all)                                                                                          \
  X(url)                                                                                                     \
  X(url_set)                                                                                                 \
  X(url_get)                                                                                                 \
  X(url_cleanup)                                                                                             \
  X(free)                                                                                                    \
  X(version_info)

struct CurlApi {
#define HOST_CURL_POINTER(name) decltype(&::curl_##name) name = nullptr;
  HOST_CURL_ENTRIES(HOST_CURL_POINTER)
#undef HOST_CURL_POINTER
  // Why the library cannot be used (not installed, an entry point missing); empty when it can.
  std::string error;
  bool ok() const { return error.empty(); }
};

// The table; the first call, from any thread, opens libcurl and runs its global initialisation.
// The library stays loaded for the life of the process.
const CurlApi& Curl();

// The table once a first Curl() call has finished (whether or not the library could be used),
// else null; it never loads the library itself.
const CurlApi* CurlIfLoaded();

// The same for a library of another name (tests: one that is not installed).
CurlApi LoadCurlApi(const char* soname);

}  // namespace host::net
