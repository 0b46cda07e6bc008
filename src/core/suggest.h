// "Did you mean ...?" for a misspelt name: the nearest known name by edit
// distance, when it is near enough to be a likely typo.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The known name nearest to `name`, or empty when none is close. Letter case
// differences cost nothing; a swap of two neighbouring letters costs one edit.
// Ties go to the earlier name of the list.
std::string Suggest_Nearest(std::string_view name, const std::vector<std::string>& known);
// "; did you mean NAME?" (the name in double quotes when quoted), or empty.
std::string Suggest_DidYouMean(std::string_view name, const std::vector<std::string>& known, bool quoted = true);
// "unknown key \"KEY\"" and the suggestion among the keys allowed there.
std::string Suggest_UnknownKey(const std::string& key, std::initializer_list<const char*> known);
