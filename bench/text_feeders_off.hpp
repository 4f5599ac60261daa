// While a bench seeds atoms that no full-text table will be asked about, the
// triggers that give every new atom's text to those tables are left out, and
// put back as they were when the seeding ends: feeding them is nearly all of
// what writing a million atoms costs (minutes). The tables then lack those
// atoms, so a bench that uses this must neither search nor delete them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

class TextFeedersOff {
public:
    explicit TextFeedersOff(SQLite::Database& database)
        : m_database(database)
    {
        SQLite::Statement triggers(database,
            "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'atoms' AND sql LIKE "
            "'%AFTER INSERT%'");
        while (triggers.executeStep())
            m_feeders.emplace_back(triggers.getColumn(0).getString(), triggers.getColumn(1).getString());
        for (auto const& [name, sql] : m_feeders)
            database.exec("DROP TRIGGER \"" + name + "\"");
    }
    ~TextFeedersOff()
    {
        for (auto const& [name, sql] : m_feeders)
            m_database.exec(sql);
    }
    TextFeedersOff(TextFeedersOff const&) = delete;
    TextFeedersOff& operator=(TextFeedersOff const&) = delete;

private:
    SQLite::Database& m_database;
    std::vector<std::pair<std::string, std::string>> m_feeders;
};
