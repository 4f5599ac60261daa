// The session commands over the store. Only save_session makes more than one
// store call: it marks the session saved, cleans the title and renames the
// session by the whole id that the first call answered.

#include "command_bodies.hpp"
#include "orvalt/records/atom.hpp"
#include "orvalt/core/command_args.hpp"
#include "title.hpp"
#include "orvalt/records/session.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"

namespace orvalt::commands::bodies {

Task list_sessions(Services&, CommandArgs args)
{
    auto project_id = args.text("projectId");
    co_return sessions_to_json(storage::list_sessions(project_id));
}

Task search_sessions(Services&, CommandArgs args)
{
    auto project_id = args.text("projectId");
    auto query = args.text("query");
    co_return sessions_to_json(storage::search_sessions(project_id, query));
}

Task load_session(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    co_return atoms_to_json(storage::load_session(session_id));
}

Task save_session(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    auto title = args.optional_text("title");

    // The caller may name the session by a leading part of its id; the
    // rename must then address the one session that was marked, not every
    // session that the same prefix would match.
    auto whole_id = storage::save_session(session_id);
    if (title) {
        auto cleaned = clean_title(*title);
        if (!cleaned.empty())
            storage::rename_session(whole_id, cleaned);
    }
    co_return std::string(NULL_ANSWER);
}

Task delete_session(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    storage::delete_session(session_id);
    co_return std::string(NULL_ANSWER);
}

Task duplicate_session(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    co_return json::quoted(storage::duplicate_session(session_id));
}

Task save_session_attachments(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    auto names = args.list("filenames");
    storage::save_session_attachments(session_id, names);
    co_return std::string(NULL_ANSWER);
}

Task save_local_atom(Services&, CommandArgs args)
{
    auto atom = args.record("atom", Atom::from_json);
    storage::save_local_atom(atom);
    co_return std::string(NULL_ANSWER);
}

}
