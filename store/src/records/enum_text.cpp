// The texts of the Atom's enumerations. The same texts go into JSON and into
// the database columns, so they are exactly the variant names, case included.

#include "orvalt/records/atom.hpp"

#include <array>

namespace orvalt::inline records {

namespace {

constexpr std::array<std::string_view, 7> ATOM_TYPE_TEXTS {
    "FileTouch", "Diff", "ToolUse", "Error", "AgentNote", "UserReply", "OrvaltEvent"
};
constexpr std::array<std::string_view, 7> FILE_TYPE_TEXTS {
    "Code", "Config", "Markup", "Style", "Build", "Data", "Other"
};
constexpr std::array<std::string_view, 3> FILE_ACTION_TEXTS { "Create", "Modify", "Delete" };
constexpr std::array<std::string_view, 2> ATOM_SOURCE_TEXTS { "Stdout", "Stderr" };

// A value outside its enumeration can only come from a cast gone wrong;
// writing it as the empty text keeps record writers from throwing.
template<typename Enum, std::size_t N>
std::string_view text_of(std::array<std::string_view, N> const& texts, Enum value)
{
    auto index = static_cast<std::size_t>(value);
    return index < N ? texts[index] : std::string_view {};
}

template<typename Enum, std::size_t N>
std::optional<Enum> find_variant(std::array<std::string_view, N> const& texts, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}

std::string_view to_text(AtomType value) { return text_of(ATOM_TYPE_TEXTS, value); }
std::string_view to_text(FileType value) { return text_of(FILE_TYPE_TEXTS, value); }
std::string_view to_text(FileAction value) { return text_of(FILE_ACTION_TEXTS, value); }
std::string_view to_text(AtomSource value) { return text_of(ATOM_SOURCE_TEXTS, value); }

std::optional<AtomType> atom_type_from_text(std::string_view text)
{
    return find_variant<AtomType>(ATOM_TYPE_TEXTS, text);
}

std::optional<FileType> file_type_from_text(std::string_view text)
{
    return find_variant<FileType>(FILE_TYPE_TEXTS, text);
}

std::optional<FileAction> file_action_from_text(std::string_view text)
{
    return find_variant<FileAction>(FILE_ACTION_TEXTS, text);
}

std::optional<AtomSource> atom_source_from_text(std::string_view text)
{
    return find_variant<AtomSource>(ATOM_SOURCE_TEXTS, text);
}

}
