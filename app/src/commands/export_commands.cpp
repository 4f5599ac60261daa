// The session exports: the JSON document as an answer, and the JSON and
// Markdown files in the export folder. The settings are read anew on every
// call, since the export folder may have changed since the last one.

#include "command_bodies.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/settings/export_dir.hpp"
#include "orvalt/settings/settings.hpp"
#include "orvalt/storage/export.hpp"

namespace orvalt::commands::bodies {

Task export_session(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    // The indented document travels as one JSON string, not as an object.
    co_return json::quoted(storage::export_session(session_id));
}

Task export_session_to_file(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    auto folder = settings::export_dir(settings::load_settings());
    co_return path_answer(storage::export_session_to_file(session_id, folder));
}

Task export_session_to_markdown(Services&, CommandArgs args)
{
    auto session_id = args.text("sessionId");
    auto content = args.text("content");
    auto folder = settings::export_dir(settings::load_settings());
    // The store takes only a whole hyphenated UUID here: the id becomes part
    // of a file name, and nothing else keeps a separator or a NUL out of it.
    co_return path_answer(storage::export_session_to_markdown(session_id, content, folder));
}

}
