// The string list's name=value rules, as the connection parameters and the alias engine use
// them, and its index checks.

#include "base/exception.h"
#include "base/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace molk {
namespace {

using Lines = std::vector<std::string>;

// Lines are added in order as they are and are not parsed here.
TStringList listOf(const Lines& lines) {
    TStringList list;
    for (const std::string& line : lines)
        list.Add(line);
    return list;
}

// `index` is what `IndexOfName` must return, -1 meaning no match. `Values` then gives "", the same
// as an empty value, so only the index tells the two apart.
struct ValuesCase {
    const char* title;
    Lines lines;
    const char* name;
    const char* value;
    int index;
};

TEST(StringListValues, NameMatchingRules) {
    const Lines params = {"user_name=vemt", "password=tupe", "lc_ctype=WIN1250"};
    // The name is the text before the first '=', and it must match whole, ignoring the case of
    // ASCII letters only, with no trimming. The first matching line wins, and the value is
    // everything after that '='; for example "sql=a=b=c" gives "a=b=c". A line without '=' never
    // matches, which is why index 1 is found in the "without =" case.
    for (const ValuesCase& c : {
             ValuesCase{"exact name", params, "password", "tupe", 1},
             ValuesCase{"letter case ignored", params, "USER_Name", "vemt", 0},
             ValuesCase{"absent name", params, "role", "", -1},
             ValuesCase{"a prefix is no match", params, "user", "", -1},
             ValuesCase{"blanks count", {"user_name =vemt"}, "user_name", "", -1},
             ValuesCase{"the first of two", {"a=1", "A=2"}, "a", "1", 0},
             ValuesCase{"value keeps every further =", {"sql=a=b=c"}, "sql", "a=b=c", 0},
             ValuesCase{"value keeps its blanks", {"path= /x y "}, "path", " /x y ", 0},
             ValuesCase{"empty value", {"a=", "a=2"}, "a", "", 0},
             ValuesCase{"a line without = has no name", {"user_name", "user_name=x"}, "user_name", "x", 1},
             ValuesCase{"empty name", {"=v"}, "", "v", 0},
             ValuesCase{"only ASCII letters fold", {"ŁÓDŹ=1"}, "łódź", "", -1},
         }) {
        SCOPED_TRACE(c.title);
        const TStringList list = listOf(c.lines);
        EXPECT_EQ(list.Values(c.name), c.value);
        EXPECT_EQ(list.IndexOfName(c.name), c.index);
    }
}

struct SetValueCase {
    const char* title;
    Lines before;
    const char* name;
    const char* value;
    Lines after;
};

// `SetValue` replaces the first match in place and takes the new spelling of the name; an absent
// name is appended. An empty value deletes only the first match and leaves the list unchanged when
// the name is absent. A bare "a" is no match, so "a=1" is appended after it.
TEST(StringListValues, SetValueReplacesInPlaceAppendsOrRemoves) {
    for (const SetValueCase& c : {
             SetValueCase{"appends a new name", {"a=1"}, "b", "2", {"a=1", "b=2"}},
             SetValueCase{"appends to an empty list", {}, "a", "1", {"a=1"}},
             SetValueCase{"replaces in place", {"a=1", "b=2", "c=3"}, "b", "9", {"a=1", "b=9", "c=3"}},
             SetValueCase{"the new spelling of the name", {"User_Name=x"}, "USER_NAME", "y", {"USER_NAME=y"}},
             SetValueCase{"only the first of two", {"a=1", "A=2"}, "a", "9", {"a=9", "A=2"}},
             SetValueCase{"an empty value removes the line", {"a=1", "b=2"}, "A", "", {"b=2"}},
             SetValueCase{"and only the first", {"a=1", "b=2", "a=3"}, "a", "", {"b=2", "a=3"}},
             SetValueCase{"an empty value for an absent name", {"a=1"}, "b", "", {"a=1"}},
             SetValueCase{"a line without = stays", {"a"}, "a", "1", {"a", "a=1"}},
         }) {
        SCOPED_TRACE(c.title);
        TStringList list = listOf(c.before);
        list.SetValue(c.name, c.value);
        EXPECT_EQ(list.Lines(), c.after);
    }
}

// Valid indices run from 0 to Count-1. Both reading and `Delete` raise `EStringListError`, whose
// message carries the index, for example "List index out of bounds (-1)".
TEST(StringList, IndexOutsideTheListRaisesWithTheIndex) {
    TStringList list = listOf({"a", "b"});
    EXPECT_EQ(list[1], "b");
    for (const int bad : {-1, 2, 100}) {
        try {
            (void)list[bad];
            // ADD_FAILURE rather than FAIL, so the loop still checks the remaining bad indices.
            ADD_FAILURE() << "read " << bad;
        } catch (const EStringListError& e) {
            EXPECT_EQ(e.Message(), "List index out of bounds (" + std::to_string(bad) + ")");
        }
        EXPECT_THROW(list.Delete(bad), EStringListError) << bad;
    }
    // The remaining line moves to index 0.
    list.Delete(0);
    EXPECT_EQ(list.Lines(), Lines{"b"});
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // Once the list is cleared, even index 0 is out of range.
    EXPECT_THROW((void)list[0], EStringListError);
}

} // namespace
} // namespace molk
