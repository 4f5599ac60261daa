#pragma once

// What the command tests share: one dispatcher over a real runtime in a home
// of its own, a call that waits for the one answer, and makers of stored
// sessions and atoms.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/records/atom.hpp"
#include "orvalt/commands/dispatcher.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "testkit/argument_failures.hpp"
#include "testkit/atoms.hpp"
#include "testkit/files.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_home.hpp"

namespace testkit {

using namespace orvalt;

class NullEmitter final : public runtime::EventEmitter {
public:
    void emit(std::string, std::string, std::optional<std::string>) override { }
};

class RecordingOpener final : public commands::LinkOpener {
public:
    void open(std::string const& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

struct Answer {
    bool ok;
    std::string text;
};

inline json::Value parse(std::string_view text)
{
    auto result = json::read(text);
    EXPECT_TRUE(result) << text << ": " << result.error;
    return result ? *result.value : json::Value();
}

// One dispatcher over a real runtime, in a home of its own.
struct Fixture {
    explicit Fixture(std::shared_ptr<commands::Picker> picker = nullptr)
        : dispatcher(commands::Services {
            .app = runtime::AppHandle(runtime, emitter),
            .sessions = process::ActiveSessions::create(),
            .trusted = trusted,
            .picker = std::move(picker),
            .links = opener,
        })
    {
    }

    // Members die in reverse order, and the runtime joins its pools in its
    // destructor: what its tasks may still use (the home, the emitter they
    // hold by reference) is declared before it, so it outlives the last task.
    testkit::TempHome home;
    NullEmitter emitter;
    runtime::Runtime runtime { runtime::Runtime::Options { .worker_threads = 2, .blocking_threads = 2 } };
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<trust::TrustedDirs> trusted = trust::TrustedDirs::load();
    commands::Dispatcher dispatcher;

    // Dispatches without waiting; the future holds the one answer.
    std::future<Answer> start(std::string_view name, json::Value args = json::Value::object())
    {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answered = std::make_shared<int>(0);
        auto future = promise->get_future();
        dispatcher.handle(name, std::move(args), commands::Reply([promise, answered](bool ok, std::string text) {
            if ((*answered)++ == 0)
                promise->set_value({ ok, std::move(text) });
        }));
        return future;
    }

    // Dispatches and waits for the one answer.
    Answer call(std::string_view name, json::Value args = json::Value::object())
    {
        auto future = start(name, std::move(args));
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << name << " was not answered";
            return { false, "<no answer>" };
        }
        return future.get();
    }

    // A call that must succeed; answers its JSON value.
    json::Value ok(std::string_view name, json::Value args = json::Value::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
        return answer.ok ? parse(answer.text) : json::Value();
    }

    // A call that must fail; answers its error text.
    std::string error(std::string_view name, json::Value args = json::Value::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_FALSE(answer.ok) << name << " answered " << answer.text;
        return answer.text;
    }

    // Every call of the table must fail with its own argument error.
    void expect_argument_failures(std::span<testkit::ArgumentFailure const> cases)
    {
        testkit::expect_argument_failures(cases, [this](std::string_view command, std::string_view args) { return error(command, parse(args)); });
    }

    std::filesystem::path db_file() const { return home.data_dir() / "orvalt.db"; }

    // The first value of a one-value query on a connection of its own, for
    // what no command answers (the saved flag); "<null>" or "<no row>".
    std::string query_text(std::string const& sql, std::string const& bound) const
    {
        SQLite::Database database(db_file().string(), SQLite::OPEN_READONLY, 5000);
        SQLite::Statement query(database, sql);
        query.bind(1, bound);
        if (!query.executeStep())
            return "<no row>";
        return query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString();
    }

    // A session row as a run makes it, with atoms of the given contents
    // received one second apart.
    std::string new_session(std::string const& project_id, std::vector<std::string> const& contents = {},
        std::optional<std::string> title = std::nullopt, Uuid id = Uuid::v4())
    {
        auto store = storage::SessionStore::create(
            { .session_id = id, .project_id = project_id, .command = "do it", .title = std::move(title) });
        auto when = Instant(std::chrono::seconds(1'700'000'000));
        for (auto const& content : contents) {
            store.add_atom(make_atom(id, content, when));
            when += std::chrono::seconds(1);
        }
        store.flush();
        return id.to_string();
    }

    std::string new_project(std::string const& title = "Project")
    {
        return ok("create_project", { { "title", title } })["id"].get<std::string>();
    }
};

}
