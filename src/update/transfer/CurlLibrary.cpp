/*
 * Loads libcurl on demand and shares one loaded, initialised copy per process. acquire() hands out
 * a shared_ptr and keeps only a weak_ptr itself, so the first caller after every holder has let go
 * loads it again. The mutex makes the check and the load one step across threads. load() resolves
 * every entry point before it calls curl_global_init, and the destructor undoes both in reverse
 * order.
 */
#include "update/transfer/CurlLibrary.h"

#include <mutex>

namespace zarq {

namespace {

std::mutex gMutex;
std::weak_ptr<const CurlLibrary> gShared;

// Casts the resolved symbol to the exact function type; on a missing symbol the failing name is
// reported, and false stops the chain in load.
template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& into, QString* error) {
    into = reinterpret_cast<Function>(library.resolve(name));
    if (into == nullptr && error)
        *error = QStringLiteral("%1 lacks %2").arg(library.fileName(), QLatin1String(name));
    return into != nullptr;
}

} // namespace

// The soname the program was built against (Debian's libcurl4), found where the dynamic
// linker finds system libraries, never in a folder of the program's.
CurlLibrary::CurlLibrary() : m_library(QStringLiteral("curl"), 4) {}

CurlLibrary::~CurlLibrary() {
    // Set only after a fully successful load, so global cleanup never runs for a library whose
    // initialisation did not happen.
    if (m_globalCleanup)
        m_globalCleanup();
    // Every easy handle is gone by now (each request holds the library), and curl joins its
    // resolver threads when a handle ends, so no code of the library is left running.
    if (kUnloads)
        m_library.unload();
}

// A failed load returns null without storing anything, so the next acquire tries again.
std::shared_ptr<const CurlLibrary> CurlLibrary::acquire(QString* error) {
    const std::lock_guard lock(gMutex);
    if (auto shared = gShared.lock())
        return shared;
    std::shared_ptr<CurlLibrary> library(new CurlLibrary);
    if (!library->load(error))
        return nullptr;
    gShared = library;
    return library;
}

bool CurlLibrary::loaded() {
    const std::lock_guard lock(gMutex);
    return !gShared.expired();
}

bool CurlLibrary::load(QString* error) {
    if (!m_library.load()) {
        if (error)
            *error = QStringLiteral("libcurl cannot be loaded: %1").arg(m_library.errorString());
        return false;
    }
    decltype(&::curl_global_init) globalInit = nullptr;
    if (!resolve(m_library, "curl_global_init", globalInit, error) ||
        !resolve(m_library, "curl_global_cleanup", m_globalCleanup, error) ||
        !resolve(m_library, "curl_easy_init", easyInit, error) ||
        !resolve(m_library, "curl_easy_cleanup", easyCleanup, error) ||
        !resolve(m_library, "curl_easy_setopt", easySetopt, error) ||
        !resolve(m_library, "curl_easy_getinfo", easyGetinfo, error) ||
        !resolve(m_library, "curl_easy_pause", easyPause, error) ||
        !resolve(m_library, "curl_easy_strerror", easyStrerror, error) ||
        !resolve(m_library, "curl_slist_append", slistAppend, error) ||
        !resolve(m_library, "curl_slist_free_all", slistFreeAll, error) ||
        !resolve(m_library, "curl_multi_init", multiInit, error) ||
        !resolve(m_library, "curl_multi_cleanup", multiCleanup, error) ||
        !resolve(m_library, "curl_multi_setopt", multiSetopt, error) ||
        !resolve(m_library, "curl_multi_add_handle", multiAddHandle, error) ||
        !resolve(m_library, "curl_multi_remove_handle", multiRemoveHandle, error) ||
        !resolve(m_library, "curl_multi_socket_action", multiSocketAction, error) ||
        !resolve(m_library, "curl_multi_info_read", multiInfoRead, error)) {
        // Cleared because curl_global_init never ran; the destructor then skips
        // curl_global_cleanup.
        m_globalCleanup = nullptr;
        return false;
    }
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        if (error)
            *error = QStringLiteral("libcurl cannot be initialised (code %1)").arg(int(code));
        // Initialisation failed, so there is nothing for the destructor to clean up.
        m_globalCleanup = nullptr;
        return false;
    }
    return true;
}

} // namespace zarq
