#pragma once

// libcurl's functions the program uses, through the library opened on first use
// (host/lazy_library.hpp). Without the library an HTTP request fails as curl fails
// to start one: a null handle or CURLE_FAILED_INIT.
#define CURL_DISABLE_TYPECHECK  // its checking macros would replace these names
#include <curl/curl.h>

#include "host/lazy_library.hpp"

namespace velmoran::lazy {

inline constexpr const char* kCurl = "libcurl.so.4";

VELMORAN_LAZY_CALL(kCurl, curl_global_init, CURLE_FAILED_INIT)
VELMORAN_LAZY_CALL(kCurl, curl_easy_init, static_cast<CURL*>(nullptr))
VELMORAN_LAZY_VOID(kCurl, curl_easy_cleanup)
// curl.h keeps these two names as macros of three arguments: their forwarders name all three.
template <class T>
CURLcode curl_easy_setopt(CURL* h, CURLoption option, T value) {
  VELMORAN_LAZY_FN(kCurl, curl_easy_setopt);
  return f ? f(h, option, value) : CURLE_FAILED_INIT;
}
template <class T>
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, T value) {
  VELMORAN_LAZY_FN(kCurl, curl_easy_getinfo);
  return f ? f(h, info, value) : CURLE_FAILED_INIT;
}
VELMORAN_LAZY_CALL(kCurl, curl_easy_perform, CURLE_FAILED_INIT)
VELMORAN_LAZY_CALL(kCurl, curl_easy_strerror, static_cast<const char*>("libcurl cannot be loaded"))
VELMORAN_LAZY_CALL(kCurl, curl_slist_append, static_cast<curl_slist*>(nullptr))
VELMORAN_LAZY_VOID(kCurl, curl_slist_free_all)
VELMORAN_LAZY_VOID(kCurl, curl_free)
VELMORAN_LAZY_CALL(kCurl, curl_url, static_cast<CURLU*>(nullptr))
VELMORAN_LAZY_VOID(kCurl, curl_url_cleanup)
VELMORAN_LAZY_CALL(kCurl, curl_url_set, CURLUE_OUT_OF_MEMORY)
VELMORAN_LAZY_CALL(kCurl, curl_url_get, CURLUE_OUT_OF_MEMORY)
VELMORAN_LAZY_CALL(kCurl, curl_mime_init, static_cast<curl_mime*>(nullptr))
VELMORAN_LAZY_VOID(kCurl, curl_mime_free)
VELMORAN_LAZY_CALL(kCurl, curl_mime_addpart, static_cast<curl_mimepart*>(nullptr))
VELMORAN_LAZY_CALL(kCurl, curl_mime_name, CURLE_FAILED_INIT)
VELMORAN_LAZY_CALL(kCurl, curl_mime_filename, CURLE_FAILED_INIT)
VELMORAN_LAZY_CALL(kCurl, curl_mime_type, CURLE_FAILED_INIT)
VELMORAN_LAZY_CALL(kCurl, curl_mime_data, CURLE_FAILED_INIT)

}  // namespace velmoran::lazy
