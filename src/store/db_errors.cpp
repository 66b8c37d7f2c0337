/*
 * Builds the table engine's error messages. The code's text comes first, then the file is wrapped
 * around it, then the reason, and the owner's prefix goes outermost. The messages are thrown as
 * Error or CorruptError.
 */
#include "store/db_errors.h"

#include <cstring>

#include "common/errors.h"
#include "common/messages.h"

namespace pellmar {

std::string DbCodeText(int code) {
    if (code < 1 || code > 61)
        return {};
    // Codes map in order onto consecutive messages that start at DbError1. For example, code 48
    // selects the 48th of them.
    return Text(static_cast<Msg>(static_cast<int>(Msg::DbError1) + code - 1));
}

std::string WithOwner(const std::string& owner, const std::string& text) {
    if (owner.empty())
        return text;
    return Message(Msg::DsPrefixed, {owner, text});
}

std::string DbMessage(const std::string& owner, DbCode code, const std::string& file,
                      const std::string& reason) {
    std::string text = DbCodeText(static_cast<int>(code));
    if (!file.empty())
        text = Message(Msg::DbErrorInFile, {text, file});
    if (!reason.empty())
        text = Message(Msg::DbErrorReason, {text, reason});
    return WithOwner(owner, text);
}

void ThrowDbError(const std::string& owner, DbCode code, const std::string& file,
                  const std::string& reason) {
    throw Error(DbMessage(owner, code, file, reason));
}

void ThrowDbCorrupt(const std::string& owner, DbCode code, const std::string& file,
                    const std::string& reason) {
    throw CorruptError(DbMessage(owner, code, file, reason));
}

std::string ErrnoText(int error) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text;
}

}  // namespace pellmar
