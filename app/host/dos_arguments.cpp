#include "app/host/dos_arguments.h"

#include <sys/stat.h>

#include <cstring>

#include "app/run.h"
#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"
#include "scan/limits.h"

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

argument_reading read_as_program(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.size() > max_arguments) return argument_reading::help;
  const std::string& first = arguments[0];
  if (first[0] == '/') return argument_reading::switches_only;
  if (first.find_first_of("*?") != std::string::npos) return argument_reading::wild_path;
  return argument_reading::path;
}

void check_dos_arguments(const std::vector<std::string>& arguments, const std::vector<char*>& typed,
                         bool host_root_on_c, service_watch& watch, failure_report& report) {
  const argument_reading reading = read_as_program(arguments);
  if (reading == argument_reading::help) return;
  if (reading == argument_reading::path) {
    const std::string start = upper_case(arguments[0]);
    watch.set_start(start);
    report.set_start(start);
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument[0] != '/' || is_switch(argument, 'S') || is_switch(argument, 'N')) continue;
    // The program ignores it without a word, so a mistyped switch would go unnoticed.
    struct stat status;
    std::string shown = printable_path(typed[i]);
    if (stat(typed[i], &status) != 0) {
      report.say(shown + ": unknown switch, ignored (the switches are /S and /N)");
      continue;
    }
    std::string line = shown + " was read as a switch and ignored";
    if (host_root_on_c) line += "; write a host path as C:" + shown;
    report.say(line);
  }
}

void run_dos_program(const dos_machine& machine, std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  install_machine(machine);
  twinspot_main(static_cast<int>(arguments.size()), pointers.data());
}
