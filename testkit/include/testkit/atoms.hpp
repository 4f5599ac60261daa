#pragma once

// Atoms made for tests: an agent note of one session, with a fresh id; a test
// changes the fields its case is about.

#include <string>

#include "orvalt/records/atom.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/uuid.hpp"

namespace testkit {

inline orvalt::Atom make_atom(orvalt::Uuid session_id, std::string content, orvalt::Instant received_at = orvalt::now())
{
    orvalt::Atom atom;
    atom.id = orvalt::Uuid::v4();
    atom.atom_type = orvalt::AtomType::AgentNote;
    atom.content = std::move(content);
    atom.received_at = received_at;
    atom.session_id = session_id;
    return atom;
}

}
