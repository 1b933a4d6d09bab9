#pragma once
// The edit that the record tables (proto/record_table.h) hand every text of a record to,
// such as the command line's escaping. A header of its own, so that a member type can
// declare its edit hook without the tables.

#include <string>

namespace zorl::proto {

// A change made to a text in place, such as an escaping.
using TextEdit = void (*)(std::string& text);

}  // namespace zorl::proto
