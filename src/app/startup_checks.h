#pragma once
// What the command line names is tried before anything starts: options given for a mode
// that does not run, addresses (syntax, port range, and whether they can be listened on),
// folders (made when missing, and written to) and the folders of files the program will
// write. A mistake thus shows at once, as one line and exit status 2, rather than when
// someone plays.
#include <string>

#include "app/modes.h"
#include "app/options.h"

namespace tirn {

// The first problem found, as one line; "" when the options can run. Folders that the
// chosen mode would make anyway (the save folder) are made here.
std::string CheckStartup(const Options& opts, Mode mode);

// The parts, for their tests.
// An option that means nothing in `mode`, as "-sock needs -frame or -key"; "".
std::string CheckOptionsFitMode(const Options& opts, Mode mode);
// A folder that exists or can be made, and that a file can be written in.
std::string CheckWritableFolder(const std::string& option, const std::string& path);
// The folder a file will be written in exists and can be written in; an existing file
// there is no folder.
std::string CheckFileFolder(const std::string& option, const std::string& path);

}  // namespace tirn
