/*
 * Finds and reads the prompt text that belongs to a label. The label is reduced to a file stem,
 * which with ".txt" names a file in the prompts folder under the data folder. Loading creates that
 * folder when needed, reads the file whole and returns its trimmed text; nothing is cached, so
 * each load sees the file as it is then.
 */
#include "orvalt/settings/prompts.hpp"

#include <system_error>

#include "orvalt/core/error.hpp"
#include "orvalt/core/os_error.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::settings {

static bool stays_in_stem(char32_t character)
{
    if (character < 0x80)
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-';
    return unicode::is_letter_or_digit(character);
}

// Replaces each character that may not stay with one underscore, then strips underscores from both
// ends; inner runs are kept. "My Prompt: v2!" becomes "my_prompt__v2_" and then "my_prompt__v2".
std::string prompt_file_stem(std::string_view label)
{
    auto lower = unicode::to_lower(label);
    std::string stem;
    stem.reserve(lower.size());
    std::size_t position = 0;
    while (position < lower.size()) {
        // next_char moves `position` past the character it decodes, which is what ends the loop.
        auto character = unicode::next_char(lower, position);
        if (stays_in_stem(character))
            unicode::append_utf8(stem, character);
        else
            stem.push_back('_');
    }
    auto first = stem.find_first_not_of('_');
    if (first == std::string::npos)
        return {};
    auto last = stem.find_last_not_of('_');
    return stem.substr(first, last - first + 1);
}

std::filesystem::path prompts_dir()
{
    auto folder = data_folder() / "prompts";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw os_error(error);
    return folder;
}

std::filesystem::path prompt_file_path(std::filesystem::path const& folder, std::string_view label)
{
    return folder / (prompt_file_stem(label) + ".txt");
}

std::optional<std::string> load_prompt(std::string_view label)
{
    // A run without its system prompt is still a run, so every failure here
    // is a miss rather than an error.
    std::filesystem::path folder;
    try {
        folder = prompts_dir();
    } catch (std::exception const&) {
        return std::nullopt;
    }
    std::string content;
    try {
        content = files::read_whole_file(prompt_file_path(folder, label));
    } catch (std::system_error const&) {
        return std::nullopt;
    }
    if (!unicode::is_valid_utf8(content))
        return std::nullopt;
    auto trimmed = unicode::trim(content);
    // A file holding only white space counts as no prompt.
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

}
