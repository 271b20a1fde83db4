#pragma once
// Messages the user must see (a setting that cannot be read, a file that cannot be written, a
// script line that fails). They go to the standard error stream as it was when the process
// started, even after the app has sent its chatter to /dev/null (see keepErrorStream).
#include <iosfwd>
#include <string>

namespace plat {

// Prefix of every problem line ("yulemimic" gives "yulemimic: ..."); empty for none.
void setProblemPrefix(const std::string& prefix);
// Keeps a copy of the current standard error stream for problems; call it before redirecting
// the standard streams. Calling it again changes nothing.
void keepErrorStream();
// Writes one line (the prefix, ": ", the text and a newline) to the kept error stream.
void reportProblem(const std::string& text);
// The kept error stream as a C++ stream (unbuffered); for code that writes whole lines itself.
std::ostream& problemStream();

}  // namespace plat
