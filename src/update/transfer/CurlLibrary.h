#pragma once

#include <QLibrary>
#include <QString>

#include <curl/curl.h>
#include <memory>

namespace zarq {

// libcurl, loaded when a transfer is first set up instead of when the program starts. With
// what it pulls in (TLS, Kerberos, LDAP, SSH...) it is the largest part of a signed-in
// program's memory, and most runs never transfer anything: the headless program only with
// --update, the window for its update run. Every session of the process shares one load; when
// the last holder lets go, curl's global state is released and the library unloaded.
class CurlLibrary {
public:
    // The loaded, initialised library; null when it cannot be loaded, with `error` saying why.
    static std::shared_ptr<const CurlLibrary> acquire(QString* error = nullptr);
    // True while some holder keeps the library loaded (for tests and benchmarks).
    static bool loaded();
    // Whether the library is unloaded when the last holder lets go; not in the sanitizer build.
#ifdef ZARQ_KEEP_LIBCURL_LOADED
    static constexpr bool kUnloads = false;
#else
    static constexpr bool kUnloads = true;
#endif

    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_pause) easyPause = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_setopt) multiSetopt = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_socket_action) multiSocketAction = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;

private:
    CurlLibrary();
    // Resolves every entry point and initialises curl; false with `error` set otherwise.
    bool load(QString* error);

    QLibrary m_library;
    decltype(&::curl_global_cleanup) m_globalCleanup = nullptr;
};

} // namespace zarq
