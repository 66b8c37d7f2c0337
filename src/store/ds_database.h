#pragma once
// TDsDatabase: a folder of tables. Tables register with it so that
// disconnecting closes them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class TDsDdaTable;

class TDsDatabase {
  public:
    using Callback = std::function<void(TDsDatabase&)>;

    explicit TDsDatabase(std::string name = {});
    // Disconnects (closing the tables, errors dropped) and detaches them.
    ~TDsDatabase();
    TDsDatabase(const TDsDatabase&) = delete;
    TDsDatabase& operator=(const TDsDatabase&) = delete;

    const std::string& Name() const { return name_; }

    // The folder; takes effect for tables opened or created afterwards.
    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(std::string folder) { databaseName_ = std::move(folder); }

    bool Connected() const { return connected_; }
    // true: fails with "Database name missing" when the folder is empty.
    // false: BeforeDisconnect, close every table of the database, then
    // AfterDisconnect. When a table fails to close (a pending write failed)
    // the others are still closed and the first failure is thrown.
    void SetConnected(bool connected);

    // While set, the tables open exclusively / read-only. Changing either
    // disconnects first.
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool exclusive);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    Callback BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

    // The folder with one trailing "/" (empty when no folder is set).
    std::string FolderPath() const;
    // The path of a table file of this database.
    std::string TablePath(std::string_view tableName) const;

    const std::vector<TDsDdaTable*>& Tables() const { return tables_; }

  private:
    friend class TDsDdaTable;
    void Register(TDsDdaTable* table);
    void Unregister(TDsDdaTable* table);

    std::string name_;
    std::string databaseName_;
    std::string connectedFolder_;  // the database handle's copy of the folder
    bool connected_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::vector<TDsDdaTable*> tables_;
};

}  // namespace pellmar
