/*
 * Converts between nanosecond UTC instants and RFC 3339 text. The two writers share one formatter
 * and differ only in the suffix they add. The parser goes through the text once with a cursor,
 * checks the ranges of the date and the clock time only after the whole text has matched, and then
 * combines date, time, offset and fraction into one count.
 */
#include "orvalt/core/time_text.hpp"

#include <cstdio>

namespace orvalt::inline core {

Instant now()
{
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

namespace time_text {

namespace {

using namespace std::chrono;

// "YYYY-MM-DDTHH:MM:SS" plus the shortest of no, 3, 6 or 9 fraction digits
// that holds the nanoseconds exactly.
std::string date_and_time(Instant instant)
{
    // Split in whole integers first: near either end of the range, the
    // chrono forms of floor() and of the subtraction would pass through
    // nanosecond counts that do not fit.
    auto count = instant.time_since_epoch().count();
    auto whole_seconds = count / 1'000'000'000;
    auto nanos = count % 1'000'000'000;
    // Integer division rounds toward zero, so an instant before 1970 can leave a negative
    // remainder; one second is borrowed to make it positive. A count of -1 gives 0 and -1, which
    // becomes second -1 and 999999999 nanoseconds: 1969-12-31T23:59:59.999999999.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --whole_seconds;
    }
    sys_seconds moment { seconds(whole_seconds) };
    // Rounding down, not toward zero, keeps the time of day within 0 to 86399 seconds before 1970
    // too.
    auto day = floor<days>(moment);
    year_month_day date { day };
    hh_mm_ss<seconds> clock { moment - day };

    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()));
    std::string text(buffer, static_cast<std::size_t>(length));

    if (nanos == 0)
        return text;
    // The buffer can be reused because `text` already holds its own copy. 500000000 gives ".500",
    // while 1500000 is no whole number of milliseconds and gives ".001500".
    if (nanos % 1'000'000 == 0)
        length = std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
        length = std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
        length = std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    text.append(buffer, static_cast<std::size_t>(length));
    return text;
}

// A cursor over text it does not own, so that text must outlive it. A read that fails leaves the
// position unchanged, which lets `one_of` try a second character.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    bool at_end() const { return m_pos >= m_text.size(); }
    std::size_t position() const { return m_pos; }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

    bool digits(std::size_t count, int& value)
    {
        // The position never passes the end, so this unsigned subtraction cannot wrap.
        if (m_text.size() - m_pos < count)
            return false;
        // On failure `value` may hold the digits read so far; use it only after a true result.
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_pos + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        m_pos += count;
        return true;
    }

    bool literal(char expected)
    {
        // `peek` gives NUL at the end as well as for a real NUL byte, so only `at_end` tells them
        // apart.
        if (peek() != expected || at_end())
            return false;
        ++m_pos;
        return true;
    }

    bool one_of(char first, char second)
    {
        return literal(first) || literal(second);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

ParseResult failure(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

}

std::string to_db(Instant instant)
{
    return date_and_time(instant) + "+00:00";
}

std::string to_json(Instant instant)
{
    return date_and_time(instant) + "Z";
}

ParseResult parse(std::string_view text)
{
    Reader reader(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!reader.digits(4, year) || !reader.literal('-') || !reader.digits(2, month) || !reader.literal('-')
        || !reader.digits(2, day))
        return failure("input is not an RFC 3339 date (expected YYYY-MM-DD)");
    if (!reader.one_of('T', 't'))
        return failure("expected `T` between date and time");
    if (!reader.digits(2, hour) || !reader.literal(':') || !reader.digits(2, minute) || !reader.literal(':')
        || !reader.digits(2, second))
        return failure("input is not an RFC 3339 time of day (expected hh:mm:ss)");

    long long nanos = 0;
    if (reader.literal('.')) {
        int count = 0;
        while (!reader.at_end() && reader.peek() >= '0' && reader.peek() <= '9') {
            // A tenth digit is refused even if it is zero, which also keeps `nanos` below one
            // second.
            if (++count > 9)
                return failure("fraction of a second has more than 9 digits");
            nanos = nanos * 10 + (reader.peek() - '0');
            reader.literal(reader.peek());
        }
        if (count == 0)
            return failure("expected digits after `.`");
        // Scales the fraction to nanoseconds: ".5" has one digit, so eight multiplications make it
        // 500000000.
        for (int i = count; i < 9; ++i)
            nanos *= 10;
    }

    int offset_minutes = 0;
    if (!reader.one_of('Z', 'z')) {
        char sign = reader.peek();
        if (sign != '+' && sign != '-')
            return failure("expected `Z` or a `+hh:mm` / `-hh:mm` offset");
        reader.literal(sign);
        int offset_hours = 0, offset_rest = 0;
        if (!reader.digits(2, offset_hours) || !reader.literal(':') || !reader.digits(2, offset_rest))
            return failure("offset is not of the form hh:mm");
        if (offset_hours > 23 || offset_rest > 59)
            return failure("offset out of range");
        // The offset is subtracted from the local time later: "+02:00" gives 120, so 12:00 becomes
        // 10:00 UTC.
        offset_minutes = (offset_hours * 60 + offset_rest) * (sign == '-' ? -1 : 1);
    }
    if (!reader.at_end())
        return failure("trailing input after the time");

    year_month_day date { std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day)) };
    // This must come before the conversion to `sys_days`, which would carry 2023-02-30 over to 2
    // March.
    if (!date.ok())
        return failure("date out of range");
    // A leap second (:60) has no place in a UTC count of nanoseconds, so it
    // is refused like any other out-of-range field.
    if (hour > 23 || minute > 59 || second > 59)
        return failure("time of day out of range");

    // Counted in seconds, which hold every year of four digits, and only then
    // in nanoseconds, whose 64 bits end in 1677 and in 2262.
    auto utc_seconds = (sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes))
                           .time_since_epoch()
                           .count();
    // Before 1970 the fraction is taken from the next second up, so that the
    // earliest instant is not lost to a product just past the range.
    Instant::rep fraction = nanos;
    // For the earliest instant, second -9223372037 with fraction 145224192 becomes -9223372036 and
    // -854775808, whose product and sum both fit.
    if (utc_seconds < 0 && fraction > 0) {
        ++utc_seconds;
        fraction -= 1'000'000'000;
    }
    Instant::rep total = 0;
    // Either step can overflow: second 9223372036 still fits after the multiplication, but a
    // fraction above 854775807 then fails in the addition.
    if (__builtin_mul_overflow(utc_seconds, Instant::rep { 1'000'000'000 }, &total)
        || __builtin_add_overflow(total, fraction, &total))
        return failure(
            "time out of range (the earliest is 1677-09-21T00:12:43.145224192Z, the latest 2262-04-11T23:47:16.854775807Z)");
    return { Instant(nanoseconds(total)), {} };
}

}
}
