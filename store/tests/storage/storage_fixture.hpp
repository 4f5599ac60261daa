#pragma once

// What the store tests share: a temporary home per test, a direct SQLite
// connection to the store's file for looking at (and tampering with) rows,
// and makers of projects, sessions and atoms.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/records/atom.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/storage/project_store.hpp"
#include "testkit/atoms.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::storage::testing {

using testkit::make_atom;

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path db_file() const { return m_home.data_dir() / "orvalt.db"; }

    // A connection of its own, as another process would have it.
    SQLite::Database raw() const
    {
        std::filesystem::create_directories(m_home.data_dir());
        SQLite::Database database(db_file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        return database;
    }

    // The first value of a one-value query on a direct connection.
    std::string query_text(std::string const& sql) const
    {
        auto database = raw();
        SQLite::Statement query(database, sql);
        if (!query.executeStep())
            return "<no row>";
        return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
    }
    long long query_count(std::string const& sql) const
    {
        auto database = raw();
        SQLite::Statement query(database, sql);
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    std::string new_project(std::string title = "Project") { return create_project({ .title = std::move(title) }).id; }

    // A session row made as a run makes it.
    Uuid new_session(std::string const& project_id, std::optional<std::string> title = std::nullopt)
    {
        auto id = Uuid::v4();
        SessionStore::create({ .session_id = id, .project_id = project_id, .title = std::move(title) });
        return id;
    }

    static Instant at_second(long long seconds) { return Instant(std::chrono::seconds(seconds)); }

    testkit::TempHome m_home;
};

// Runs `body` and answers the outermost message of the error it throws, or
// "<no error>".
template<typename Body> std::string error_of(Body&& body)
{
    try {
        body();
    } catch (std::exception const& e) {
        return e.what();
    }
    return "<no error>";
}

}
