#pragma once

// Unicode helpers over ICU. "White space" is the White_Space property (which
// includes U+00A0 and U+0085, unlike isspace); lower-casing is the full
// default mapping of the root locale; letters and digits are the Alphabetic
// property and the categories Nd, Nl and No.

#include <string>
#include <string_view>

namespace orvalt::inline core::unicode {

bool is_white_space(char32_t);
bool is_letter_or_digit(char32_t);

// Strips white space at both ends. Input that is not valid UTF-8 is trimmed
// only across the valid characters at its ends.
std::string_view trim(std::string_view);
bool is_blank(std::string_view);

std::string to_lower(std::string_view);

bool is_valid_utf8(std::string_view);
// Replaces each invalid sequence with U+FFFD.
std::string to_valid_utf8(std::string_view);

// Decodes one character at `pos` and advances it; an invalid sequence gives
// U+FFFD and advances past its maximal ill-formed part (at least one byte),
// the same unit that to_valid_utf8 replaces.
char32_t next_char(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t);

}
