#pragma once

// libcurl's functions the program uses, through the library opened on first use
// (host/lazy_library.hpp). Without the library an HTTP request fails as curl fails
// to start one: a null handle or CURLE_FAILED_INIT.
#define CURL_DISABLE_TYPECHECK  // its checking macros would replace these names
#include <curl/curl.h>

#include "host/lazy_library.hpp"

namespace velmoran::lazy {

inline constexpr const char* kCurl = "libcurl.so.4";

inline CURLcode curl_global_init(long flags) {
  VELMORAN_LAZY_FN(kCurl, curl_global_init);
  return f ? f(flags) : CURLE_FAILED_INIT;
}
inline CURL* curl_easy_init() {
  VELMORAN_LAZY_FN(kCurl, curl_easy_init);
  return f ? f() : nullptr;
}
inline void curl_easy_cleanup(CURL* h) {
  VELMORAN_LAZY_FN(kCurl, curl_easy_cleanup);
  if (f) f(h);
}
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
inline CURLcode curl_easy_perform(CURL* h) {
  VELMORAN_LAZY_FN(kCurl, curl_easy_perform);
  return f ? f(h) : CURLE_FAILED_INIT;
}
inline const char* curl_easy_strerror(CURLcode code) {
  VELMORAN_LAZY_FN(kCurl, curl_easy_strerror);
  return f ? f(code) : "libcurl cannot be loaded";
}
inline curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  VELMORAN_LAZY_FN(kCurl, curl_slist_append);
  return f ? f(list, text) : nullptr;
}
inline void curl_slist_free_all(curl_slist* list) {
  VELMORAN_LAZY_FN(kCurl, curl_slist_free_all);
  if (f) f(list);
}
inline void curl_free(void* p) {
  VELMORAN_LAZY_FN(kCurl, curl_free);
  if (f) f(p);
}
inline CURLU* curl_url() {
  VELMORAN_LAZY_FN(kCurl, curl_url);
  return f ? f() : nullptr;
}
inline void curl_url_cleanup(CURLU* u) {
  VELMORAN_LAZY_FN(kCurl, curl_url_cleanup);
  if (f) f(u);
}
inline CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  VELMORAN_LAZY_FN(kCurl, curl_url_set);
  return f ? f(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}
inline CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** content, unsigned int flags) {
  VELMORAN_LAZY_FN(kCurl, curl_url_get);
  return f ? f(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}
inline curl_mime* curl_mime_init(CURL* h) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_init);
  return f ? f(h) : nullptr;
}
inline void curl_mime_free(curl_mime* mime) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_free);
  if (f) f(mime);
}
inline curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_addpart);
  return f ? f(mime) : nullptr;
}
inline CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_name);
  return f ? f(part, name) : CURLE_FAILED_INIT;
}
inline CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_filename);
  return f ? f(part, name) : CURLE_FAILED_INIT;
}
inline CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_type);
  return f ? f(part, type) : CURLE_FAILED_INIT;
}
inline CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  VELMORAN_LAZY_FN(kCurl, curl_mime_data);
  return f ? f(part, data, size) : CURLE_FAILED_INIT;
}

}  // namespace velmoran::lazy
