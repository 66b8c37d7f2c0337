/*
 * Keeps a folder name, a connected flag and the list of tables attached to the database.
 * Connecting only checks the folder and runs the connect callbacks. Disconnecting runs the
 * disconnect callbacks around closing every registered table. Tables add and remove themselves
 * through Register and Unregister, so the list holds raw pointers that each table removes when it
 * is destroyed. Changing the exclusive or read-only flag disconnects first, so open tables are
 * closed before the flag changes.
 */
#include "store/ds_database.h"

#include <algorithm>
#include <exception>

#include "common/errors.h"
#include "common/messages.h"
#include "store/ds_table.h"

namespace pellmar {

TDsDatabase::TDsDatabase(std::string name) : name_(std::move(name)) {}

TDsDatabase::~TDsDatabase() {
    try {
        SetConnected(false);
    } catch (...) {
        // A destructor cannot report; the tables are closed regardless.
    }
    // Each table still listed gets its back-pointer cleared, so a table that outlives the database
    // skips Unregister in its own destructor.
    for (TDsDdaTable* table : tables_)
        table->database_ = nullptr;
}

void TDsDatabase::SetConnected(bool connected) {
    if (connected == connected_)
        return;
    if (connected) {
        if (databaseName_.empty())
            throw Error(Text(Msg::DsDatabaseNameMissing));
        if (BeforeConnect)
            BeforeConnect(*this);
        connectedFolder_ = databaseName_;
        connected_ = true;
        if (AfterConnect)
            AfterConnect(*this);
        return;
    }
    // Only the first failure is kept, whether it came from the callback or from a table's Close.
    // It is thrown after the state is reset, so a failed close still leaves the database
    // disconnected.
    std::exception_ptr first;
    try {
        if (BeforeDisconnect)
            BeforeDisconnect(*this);
    } catch (...) {
        first = std::current_exception();
    }
    // Copy: closing may not change the list, but a callback could.
    std::vector<TDsDdaTable*> tables = tables_;
    for (TDsDdaTable* table : tables) {
        try {
            table->Close();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    connectedFolder_.clear();
    connected_ = false;
    if (AfterDisconnect)
        AfterDisconnect(*this);
    if (first)
        std::rethrow_exception(first);
}

void TDsDatabase::SetExclusive(bool exclusive) {
    if (exclusive == exclusive_)
        return;
    SetConnected(false);
    exclusive_ = exclusive;
}

void TDsDatabase::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_)
        return;
    SetConnected(false);
    readOnly_ = readOnly;
}

std::string TDsDatabase::FolderPath() const {
    const std::string& folder = databaseName_;
    // For example "data" becomes "data/", while "data/" and "" are returned as they are.
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

std::string TDsDatabase::TablePath(std::string_view tableName) const {
    return FolderPath() + std::string(tableName);
}

void TDsDatabase::Register(TDsDdaTable* table) {
    if (std::find(tables_.begin(), tables_.end(), table) == tables_.end())
        tables_.push_back(table);
}

void TDsDatabase::Unregister(TDsDdaTable* table) {
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

}  // namespace pellmar
