/*
 * Fills the CurlLibrary table by resolving each libcurl function by its exported name, and keeps
 * one process-wide table built on the first call to Curl(). That first call also runs
 * curl_global_init once, so no caller has to. A failure there marks the table as not loaded and
 * records the library's error text.
 */
#include "platform/CurlLibrary.h"

namespace platform {

CurlLibrary::CurlLibrary(std::string soname) : library_(std::move(soname)) {
    library_.Resolve(global_init, "curl_global_init");
    library_.Resolve(easy_init, "curl_easy_init");
    library_.Resolve(easy_cleanup, "curl_easy_cleanup");
    library_.Resolve(easy_setopt, "curl_easy_setopt");
    library_.Resolve(easy_getinfo, "curl_easy_getinfo");
    library_.Resolve(easy_pause, "curl_easy_pause");
    library_.Resolve(easy_strerror, "curl_easy_strerror");
    library_.Resolve(multi_init, "curl_multi_init");
    library_.Resolve(multi_cleanup, "curl_multi_cleanup");
    library_.Resolve(multi_add_handle, "curl_multi_add_handle");
    library_.Resolve(multi_remove_handle, "curl_multi_remove_handle");
    library_.Resolve(multi_perform, "curl_multi_perform");
    library_.Resolve(multi_info_read, "curl_multi_info_read");
    library_.Resolve(multi_poll, "curl_multi_poll");
    library_.Resolve(share_init, "curl_share_init");
    library_.Resolve(share_cleanup, "curl_share_cleanup");
    library_.Resolve(share_setopt, "curl_share_setopt");
    library_.Resolve(slist_append, "curl_slist_append");
    library_.Resolve(slist_free_all, "curl_slist_free_all");
}

namespace {

// Built on first use, as for libcrypto, so SetCurlSoname can be called before Curl() even from a
// static initialiser.
SonameChoice& Choice() {
    static SonameChoice choice(CurlLibrary::DefaultSoname);
    return choice;
}

}  // namespace

const CurlLibrary& Curl() {
    // Never destroyed: a thread may still be in a transfer while static objects go at exit.
    static const CurlLibrary* const curl = [] {
        const std::string soname = Choice().Take();
        auto* library = new CurlLibrary(soname);
        // global_init is called only on a loaded table, since otherwise its pointer may still be
        // null.
        if (library->Loaded()) {
            const CURLcode code = library->global_init(CURL_GLOBAL_DEFAULT);
            if (code != CURLE_OK) library->Fail(soname + " cannot be initialised: " + library->easy_strerror(code));
        }
        return library;
    }();
    return *curl;
}

bool SetCurlSoname(std::string soname) { return Choice().Set(std::move(soname)); }

}  // namespace platform
