#pragma once
// Facts about the promotion library itself.
#include <string>

class VQFunNetwork {
  public:
    // The library's version; the application is built against "1.5".
    static std::string getLibVersion();
    // Base URL of the promotion server (scheme and host, no trailing slash). Settable so that
    // tests and local runs can point the library at a server on 127.0.0.1.
    static std::string serverBaseURL();
    static void setServerBaseURL(const std::string& url);
};
