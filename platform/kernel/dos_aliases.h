// Names DOS never stored as DOS names: the 8.3 name a converted name already is, and the alias
// STEM~N.EXT every other name is seen under, as DOS emulators and FAT long-name systems give
// one. Host directories, archives and CDs name their entries by this one rule; each drive only
// converts its names to code page 437 and says in which order a directory's N counts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The aliases of one stem end at STEM~999999; further names of that stem get none.
inline constexpr int max_alias_number = 999999;

/// One name of a directory, converted by its drive to code page 437.
struct dos_naming {
  std::string form;    // in code page 437; "_" where a character has no form there
  bool lossy = false;  // some character had none: the name is never an 8.3 name of its own
  char dos[13] = {};   // the DOS name given; "" when its stem has run out of aliases
};

/// True, with the name in `out` (13 bytes), when `form` upper-cased by DOS's table is a valid
/// 8.3 name.
bool dos_name_of(std::string_view form, char out[13]);

/// `utf8` in code page 437 for dos_naming::form: each character the code page lacks, and each
/// byte that is no UTF-8, becomes "_" and sets `lossy`.
std::string cp437_form(std::string_view utf8, bool& lossy);

/// Hands out the aliases of one directory in the order its N counts: the form upper-cased,
/// without blanks, leading dots or dots but the last, other characters outside the DOS set
/// made "_", the base cut to 6 (5 from ~10, 4 from ~100, ...) and "~N" appended, the extension
/// cut to 3. N counts from 1 per stem and extension, skipping every name `taken` holds (the
/// directory's real 8.3 names) and every alias already given. Each stem resumes where it
/// stopped, and numbers already used under one cut base are stepped over in one go, so a
/// directory of many names of one stem, or of stems alike in their first characters, costs
/// no more than one of distinct stems.
class alias_numbers {
 public:
  explicit alias_numbers(std::function<bool(const char*)> taken) : taken_(std::move(taken)) {}
  /// The next alias of `form` in `out` (13 bytes); false once its stem has run out.
  bool next(std::string_view form, char out[13]);

 private:
  int first_unused(const std::string& base, const std::string& extension, int number);

  std::function<bool(const char*)> taken_;
  std::unordered_map<std::string, int> last_number_;  // by stem and extension
  // By alias given or found taken: a later number of its cut base that may be free (a
  // union-find over the numbers, paths shortened as they are walked).
  std::unordered_map<std::string, int> used_;
};

/// Names the entries of one directory, `names` in the order its N counts (the order the
/// directory delivers them): a name whose form is a valid 8.3 name keeps it when no earlier
/// name took it; every other one gets the next alias by alias_numbers.
void assign_dos_names(std::vector<dos_naming>& names);
