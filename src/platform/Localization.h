#pragma once
// Every text the user sees is looked up here with the English literal itself as the key:
//
//     label->setText(plat::localized("Mail was sent."));
//
// The tables are JSON objects of literal -> text in the bundle's "Localization" folder, one per
// language ("en.json" ships with the app; "de.json" would hold German). The user's language comes
// from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, in that order ("de_AT.UTF-8" tries "de_AT", then
// "de"); a literal missing from that table is looked up in the English one, and a literal
// missing from both is shown as it stands.
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::string localized(std::string_view literal);
// The looked-up text with each "%@" replaced by the next argument, in order (a translation may
// not reorder them); "%@" beyond the arguments stays as it is.
std::string localizedFormat(std::string_view literal, std::initializer_list<std::string> args);

class Localization {
  public:
    // Loads the tables for the user's language from <bundle>/Localization (see above).
    static void loadFromBundle();
    static void loadFromFolder(const std::string& folder);
    // Installs tables directly, the preferred language's first (tests).
    static void setTables(std::vector<std::map<std::string, std::string>> tables);

    // The language codes tried, most preferred first, from the environment ("de_AT", "de").
    static std::vector<std::string> preferredLanguages();
    // The language of the table in use ("en" when only English is there, "" when no table).
    static std::string language();
};

}  // namespace plat
