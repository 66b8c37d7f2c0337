#pragma once
// Making a new folder from a name the user typed (the folder picker's new
// folder): the name is checked first, so the user reads why it cannot be
// used instead of a bare failure of the disk.

#include <string>

namespace pellmar {

// Throws InputError saying why `name` (trimmed) cannot be a new folder in
// `parent`: blank; "." or ".."; a "/" or a control character in it; longer
// than 255 bytes; or something of that name is there already.
void CheckNewFolderName(const std::string& parent, const std::string& name);

// Checks the name, makes the folder and returns its path. Throws InputError
// as above (also when the name was taken in between), Error with the
// reason when the disk refuses.
std::string MakeNewFolder(const std::string& parent, const std::string& name);

}  // namespace pellmar
