// The project commands: each reads its arguments, makes one store call and
// answers the record, the list or null. Nothing is checked here beyond the
// argument kinds; the store's error text is the answer on failure.

#include "command_bodies.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/storage/project_store.hpp"

namespace orvalt::commands::bodies {

// The four optional fields, read in the order of the command table after
// the required ones. Left out and null both give no value.
static void read_optional_fields(CommandArgs const& args, storage::ProjectFields& fields)
{
    fields.description = args.optional_text("description");
    fields.working_dir = args.optional_text("workingDir");
    fields.color = args.optional_text("color");
    fields.tirvex_ref = args.optional_text("tirvexRef");
}

Task create_project(Services&, CommandArgs args)
{
    storage::ProjectFields fields;
    fields.title = args.text("title");
    read_optional_fields(args, fields);
    co_return storage::create_project(fields).to_json();
}

Task list_projects(Services&, CommandArgs)
{
    co_return projects_to_json(storage::list_projects());
}

Task get_project(Services&, CommandArgs args)
{
    auto id = args.text("id");
    co_return storage::get_project(id).to_json();
}

Task update_project(Services&, CommandArgs args)
{
    auto id = args.text("id");
    storage::ProjectFields fields;
    fields.title = args.text("title");
    read_optional_fields(args, fields);
    // Every field is written: an optional one left out clears what was stored.
    storage::update_project(id, fields);
    co_return std::string(NULL_ANSWER);
}

Task delete_project(Services&, CommandArgs args)
{
    auto id = args.text("id");
    storage::delete_project(id);
    co_return std::string(NULL_ANSWER);
}

}
