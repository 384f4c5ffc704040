#pragma once

#include "DatabaseKit/sqlite_database.h"
#include "DatabaseKit/storable_record.h"

namespace DatabaseKit {

// The handle a write block receives: statements that share the block's one transaction.
// Valid only during the block. Every operation throws the SQLite error unchanged, which ends
// the block and rolls the transaction back.
class SQLiteWriteContext
{
public:
    explicit SQLiteWriteContext(SQLiteDatabase& database) : db(database) {}

    void execute(const SQL& sql, const SQLArguments& arguments = {}) { db.execute(sql, arguments); }
    qint64 executeAndReturnChanges(const SQL& sql, const SQLArguments& arguments = {})
    {
        return db.executeAndReturnChanges(sql, arguments);
    }
    QList<SQLRow> fetchRows(const SQL& sql, const SQLArguments& arguments = {}) { return db.fetchRows(sql, arguments); }

    template<StorableRecord R>
    void deleteWhere(const SQL& predicate, const SQLArguments& arguments = {})
    {
        db.execute("DELETE FROM "_sql + SQL::identifier(R::tableName()) + " WHERE "_sql + predicate, arguments);
    }

    template<StorableRecord R>
    void deleteAll()
    {
        db.execute("DELETE FROM "_sql + SQL::identifier(R::tableName()));
    }

    SQLiteDatabase& db;
};

} // namespace DatabaseKit
