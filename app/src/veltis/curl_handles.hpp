#pragma once

// One owner for each libcurl resource the client uses.

#include <memory>

#include <curl/curl.h>

namespace orvalt::veltis::detail {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

class HeaderList {
public:
    // False when libcurl could not allocate the entry.
    bool append(char const* line)
    {
        auto* grown = curl_slist_append(m_list.get(), line);
        if (!grown)
            return false;
        // `grown` holds the old entries too: own it instead of them.
        static_cast<void>(m_list.release());
        m_list.reset(grown);
        return true;
    }
    curl_slist* get() const { return m_list.get(); }

private:
    std::unique_ptr<curl_slist, HeaderListDeleter> m_list;
};

}
