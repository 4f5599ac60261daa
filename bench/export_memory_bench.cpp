// The program's memory after exporting a large session to a file: the
// export builds a document as large as the session but answers only the
// file's path, and what it freed must go back to the system. A session of
// 1,000,000 atoms (or the count given as the first argument) is stored by a
// child process, so that none of that work shows in this one; then the
// export runs through the dispatcher, as the window calls it, and the
// resident memory after its answer is held against the figure at rest.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/commands/dispatcher.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/uuid.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/allocator.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "text_feeders_off.hpp"
#include "verdict_line.hpp"

namespace {

using namespace orvalt;

constexpr double TARGET_RATIO = 1.2;

class NullEmitter final : public runtime::EventEmitter {
public:
    void emit(std::string, std::string, std::optional<std::string>) override { }
};

double resident_mb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A project with a session of `atoms` notes of about 120 bytes each, written
// in one transaction, and a session of ten for the warm-up; their ids.
std::pair<std::string, std::string> seed(long atoms)
{
    auto project = storage::create_project({ .title = "Bench" }).id;
    SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA synchronous=OFF");
    database.exec("PRAGMA foreign_keys=ON");
    SQLite::Statement session(
        database, "INSERT INTO sessions (id, project_id, started_at, command, saved) VALUES (?1, ?2, ?3, 'bench', 0)");
    SQLite::Statement atom(database,
        "INSERT INTO atoms (id, session_id, atom_type, file_path, file_type, action, content, collapsed, source, "
        "received_at) VALUES (?1,?2,'AgentNote',NULL,NULL,NULL,?3,0,'Stdout',?4)");
    auto base = now();
    auto add = [&](std::string const& id, long count) {
        session.bind(1, id);
        session.bind(2, project);
        session.bind(3, time_text::to_db(base));
        session.exec();
        session.reset();
        for (long i = 0; i < count; ++i) {
            atom.bind(1, Uuid::v4().to_string());
            atom.bind(2, id);
            atom.bind(3, "Note " + std::to_string(i) + ": the parser reads one line of the agent's output and makes one "
                                                       "atom of it, with \"quotes\"\tand a tab.");
            atom.bind(4, time_text::to_db(base + std::chrono::milliseconds(i)));
            atom.exec();
            atom.reset();
        }
    };
    auto small = Uuid::v4().to_string();
    auto large = Uuid::v4().to_string();
    database.exec("BEGIN");
    add(small, 10);
    {
        // The export never reads the full-text tables.
        TextFeedersOff feeders(database);
        add(large, atoms);
    }
    database.exec("COMMIT");
    return { small, large };
}

}

int main(int argc, char** argv)
{
    orvalt::runtime::configure_allocator();
    long atoms = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    char pattern[] = "/tmp/orvalt-bench-export-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::filesystem::path home(pattern);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");

    // The ids travel back through a pipe: the child's memory is its own.
    int ids[2];
    if (::pipe(ids) != 0)
        return 1;
    auto child = ::fork();
    if (child == 0) {
        ::close(ids[0]);
        auto [small, large] = seed(atoms);
        auto text = small + large;
        auto written = ::write(ids[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(ids[1]);
    char buffer[72];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        auto n = ::read(ids[0], buffer + got, sizeof buffer - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(ids[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != sizeof buffer || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "export_memory: seeding the session failed\n";
        std::filesystem::remove_all(home);
        return 1;
    }
    std::string small(buffer, 36), large(buffer + 36, 36);

    int result = 0;
    {
        NullEmitter emitter;
        runtime::Runtime runtime;
        commands::Dispatcher dispatcher(commands::Services {
            .app = runtime::AppHandle(runtime, emitter),
            .sessions = process::ActiveSessions::create(),
            .trusted = trust::TrustedDirs::load(),
        });
        auto call = [&](std::string const& name, json::Value args) {
            std::promise<std::pair<bool, std::string>> answered;
            auto future = answered.get_future();
            dispatcher.handle(name, std::move(args), commands::Reply([&answered](bool ok, std::string text) {
                answered.set_value({ ok, std::move(text) });
            }));
            return future.get();
        };
        // The same paths once over a small session, so that the figure at
        // rest holds the pools, the code and the caches the export uses.
        for (int i = 0; i < 3; ++i)
            call("export_session_to_file", { { "sessionId", small } });
        auto idle = resident_mb();
        auto started = std::chrono::steady_clock::now();
        auto [ok, text] = call("export_session_to_file", { { "sessionId", large } });
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        auto after = resident_mb();
        if (!ok) {
            std::cerr << "export_memory: the export failed: " << text << "\n";
            result = 1;
        } else {
            auto file = json::read(text).value->get<std::string>();
            std::printf("export_memory: %ld atoms, a file of %.0f MB written in %.1f s\n", atoms,
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, seconds);
            std::printf("%s\n", orvalt::bench::verdict_line("export_memory", idle, after, "MB", TARGET_RATIO).c_str());
        }
    }
    std::filesystem::remove_all(home);
    return result;
}
