#pragma once
// Where a restore writes when the user has not chosen a place: a new folder
// of its own in the home folder, so nothing the user has is overwritten.
// It is named after the session and the point's day, and gets a number
// when that name is taken; it is made only when the restore is confirmed.

#include <string>

#include "restore/backup_points.h"

namespace pellmar {

// "<home>/Visszaállítva <label> <YYYY-MM-DD>" in the language's words; a
// "/" or a control character of the label becomes a space, and a long label
// is cut so the name stays within what a file system takes.
std::string RestoreTargetBase(const std::string& home, const std::string& sessionLabel,
                              PointDateParts day);

// `base` when nothing has that name, else the first of "base (2)",
// "base (3)", ... that is free.
std::string FreeFolderName(const std::string& base);

// Makes the first free folder of the FreeFolderName sequence and returns it;
// a name that something took meanwhile is passed over, never reused.
// Throws Error naming the folder and the reason when it cannot be made.
std::string CreateFreshFolder(const std::string& base);

}  // namespace pellmar
