#pragma once
// The sessions folder: one file sess<N>.sss per session.

#include <string>
#include <vector>

#include "sessions/session_extras.h"
#include "sessions/session_record.h"

namespace pellmar {

struct ListedSession {
    std::string fileName;  // the file's name in the sessions folder
    std::string number;    // empty when the name yields no number
};

class SessionStore {
  public:
    explicit SessionStore(std::string sessionsFolder);

    const std::string& Folder() const { return folder_; }
    // The path of sess<N>.sss; InputError for a number that is not decimal digits.
    std::string PathOf(const std::string& number) const;

    // The first free number "0001".."9998"; Error when none is free.
    std::string AllocateNumber() const;
    // Error "%s session file not found!" for a missing file; InputError with
    // the conversion message for a value that does not read.
    SessionRecord LoadSession(const std::string& number) const;
    // Writes the record's file atomically; InputError (nothing written) for a
    // value the file cannot hold.
    void SaveSession(const SessionRecord& record) const;
    // The *.sss files in ascending name order, with the number each yields.
    std::vector<ListedSession> ListSessions() const;
    // Deletes the session file and its keep and mirror settings.
    void DeleteSession(const std::string& number) const;

    // sess<N>.extra beside the session file: the keep policy and the mirror.
    std::string ExtrasPathOf(const std::string& number) const;
    // Empty extras when the session has none; InputError naming the file
    // when it does not read.
    SessionExtras LoadExtras(const std::string& number) const;
    // Writes them atomically, or removes the file for empty extras.
    void SaveExtras(const std::string& number, const SessionExtras& extras) const;

  private:
    std::string folder_;
};

}  // namespace pellmar
