#pragma once
// libcurl, opened when the process makes its first request (see SharedLibrary.h for why). The HTTP layer
// calls libcurl only through this table; curl's headers still give the types and constants.

#include <curl/curl.h>

#include <string>
#include <type_traits>

#include "platform/SharedLibrary.h"

namespace platform {

class CurlLibrary {
public:
    static constexpr const char* DefaultSoname = "libcurl.so.4";

    // Opens soname and resolves every function below; curl_global_init is left to the caller.
    explicit CurlLibrary(std::string soname = DefaultSoname);

    // False when the library or one of its functions is missing; Error() then names it, and no function
    // may be called.
    bool Loaded() const { return library_.Loaded(); }
    const std::string& Error() const { return library_.Error(); }
    void Fail(std::string error) { library_.Fail(std::move(error)); }

    // curl_easy_setopt for an option known when compiling, with the argument type the option's kind
    // takes: a long, an object pointer, a callback or a curl_off_t. The variadic call reads exactly that
    // type, so an int or a size_t passed by mistake would be read as garbage on some platforms.
    template <CURLoption Option, typename T>
    CURLcode SetOption(CURL* easy, T value) const {
        static_assert(OptionTakes<T>(Option), "the argument's type is not the one this option takes");
        return easy_setopt(easy, Option, value);
    }
    // curl_easy_getinfo into a variable of the type the item's kind fills.
    template <CURLINFO Info, typename T>
    CURLcode GetInfo(CURL* easy, T* out) const {
        static_assert(InfoFills<T>(Info), "the variable's type is not the one this item fills");
        return easy_getinfo(easy, Info, out);
    }

    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;    // variadic: see SetOption
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;  // variadic: see GetInfo
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_cleanup) share_cleanup = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;  // variadic: its options take an int
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

private:
    template <typename T>
    static constexpr bool OptionTakes(CURLoption option) {
        if (option < CURLOPTTYPE_OBJECTPOINT) return std::is_same_v<T, long>;
        if (option < CURLOPTTYPE_FUNCTIONPOINT) return std::is_pointer_v<T> && !IsFunctionPointer<T>();
        if (option < CURLOPTTYPE_OFF_T) return IsFunctionPointer<T>();
        if (option < CURLOPTTYPE_BLOB) return std::is_same_v<T, curl_off_t>;
        return false;
    }
    template <typename T>
    static constexpr bool InfoFills(CURLINFO info) {
        switch (info & CURLINFO_TYPEMASK) {
            case CURLINFO_LONG: return std::is_same_v<T, long>;
            case CURLINFO_OFF_T: return std::is_same_v<T, curl_off_t>;
            case CURLINFO_DOUBLE: return std::is_same_v<T, double>;
            case CURLINFO_STRING: return std::is_same_v<T, char*>;
            case CURLINFO_SOCKET: return std::is_same_v<T, curl_socket_t>;
            default: return std::is_pointer_v<T>;
        }
    }
    template <typename T>
    static constexpr bool IsFunctionPointer() {
        return std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>;
    }

    SharedLibrary library_;
};

// The process's libcurl, opened and initialised by the first call from any thread; every later call
// returns the same table, loaded or not.
const CurlLibrary& Curl();
// For tests: the soname Curl() opens. False when Curl() has already been called.
bool SetCurlSoname(std::string soname);

}  // namespace platform
