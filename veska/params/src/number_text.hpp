// Locale-independent number texts shared by the unit formatter and the declaration messages.
// "{}" is the shortest decimal that reads back as the same double, in fixed notation, without a
// trailing ".0" (440.0 gives "440"); "{:.N}" is fixed with N decimals, correctly rounded, exact
// halves going to the even digit. Non-finite values give "NaN", "inf" and "-inf" in both forms.
#pragma once

#include <cstdint>
#include <string>

namespace veska::detail {

void append_shortest(std::string& out, double value);
void append_fixed(std::string& out, double value, int decimals);
void append_integer(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

} // namespace veska::detail
