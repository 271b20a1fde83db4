/*
 * Reads and writes the remembered account name as a keyed archive in the documents folder. load()
 * falls back to empty credentials when the file or its root object cannot be decoded, and save()
 * archives this object under the root key.
 */
#include "sharing/youtube/UserCredentials.h"

#include "platform/Paths.h"

std::string UserCredentials::path() {
    return plat::Paths::documentsPath(kFileName);
}

void UserCredentials::encodeWithCoder(plat::KeyedArchiver& coder) const {
    coder.encodeString(kUsernameKey, username);
}

UserCredentials UserCredentials::load() {
    UserCredentials c;
    plat::StoredPlist::State state;
    auto archive = plat::KeyedUnarchiver::fromStoredFile(path(), &state);
    if (!archive) return c;
    auto object = archive->decodeObject(kRootKey);
    if (!object) return c;
    c.username = object->decodeString(kUsernameKey);
    return c;
}

bool UserCredentials::save() const {
    plat::KeyedArchiver archiver;
    archiver.encodeObject(kRootKey, this);
    return archiver.writeToFile(path());
}
