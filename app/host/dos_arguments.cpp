#include "app/host/dos_arguments.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"

namespace {

bool is_switch(const std::string& argument, char letter) {
  return argument.size() == 2 && argument[0] == '/' && fold_upper(argument[1]) == letter;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = fold_upper(c);
  return text;
}

}  // namespace

std::vector<std::string> dos_argument_texts(const std::vector<char*>& typed) {
  std::vector<std::string> arguments;
  for (const char* argument : typed) {
    std::size_t length = std::strlen(argument);
    std::string converted(length, '\0');
    int written = utf8_to_cp437(argument, length, converted.data());
    if (written < 0) {
      arguments.emplace_back(argument);
    } else {
      converted.resize(static_cast<std::size_t>(written));
      arguments.push_back(std::move(converted));
    }
  }
  return arguments;
}

void check_dos_arguments(const std::vector<std::string>& arguments, const std::vector<char*>& typed,
                         bool host_root_on_c, failure_watch& watch) {
  if (arguments.empty() || arguments.size() > 3) return;  // the help screen
  const std::string& first = arguments[0];
  bool has_path = first[0] != '/';
  if (has_path && first.find_first_of("*?") == std::string::npos)
    watch.set_start(upper_case(first));
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument[0] != '/' || is_switch(argument, 'S') || is_switch(argument, 'N')) continue;
    // The program ignores it without a word, so a mistyped switch would go unnoticed.
    struct stat status;
    std::string shown = printable_path(typed[i]);
    if (stat(typed[i], &status) != 0) {
      watch.say(shown + ": unknown switch, ignored (the switches are /S and /N)");
      continue;
    }
    std::string line = shown + " was read as a switch and ignored";
    if (host_root_on_c) line += "; write a host path as C:" + shown;
    watch.say(line);
  }
}
