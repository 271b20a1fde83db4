#pragma once
// The YouTube account the share form remembers between uses: its name only (the e-mail
// address of the Google account that signed in). The sign-in itself is a token in the desktop
// keyring (GoogleSignIn); no password is ever asked for or stored.
//
// Stored as a keyed archive "kCredentialsFilename" in the documents folder, root key
// "kCredentialsKey", field "kusername". Archives written by older versions may also hold a
// password under "kpassword": it is never read, and the next save drops it.
#include <string>

#include "platform/PropertyList.h"

class UserCredentials : public plat::Coding {
  public:
    static constexpr const char* kFileName = "kCredentialsFilename";
    static constexpr const char* kRootKey = "kCredentialsKey";
    static constexpr const char* kUsernameKey = "kusername";
    static constexpr const char* kClassName = "UserCredentials";

    std::string username;

    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

    // The stored credentials, or empty ones when the file is missing or cannot be decoded.
    static UserCredentials load();
    // Written atomically; false when it could not be written.
    bool save() const;
    static std::string path();
};
