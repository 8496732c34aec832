#include "app/host/host_options.h"

#include <cstring>

#include "platform/kernel/dos_names.h"

namespace {

struct partition_choice {
  char letter;
  int partition;
};

// The value of `--NAME VALUE` or `--NAME=VALUE`; nullptr when `argument` is not that option or
// its value is missing (then `missing` is set).
const char* option_value(const char* name, int count, char** arguments, int& at, bool& missing) {
  const char* argument = arguments[at];
  std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return nullptr;
  if (argument[length] == '=') return argument + length + 1;
  if (argument[length] != '\0') return nullptr;
  if (at + 1 >= count) {
    missing = true;
    return nullptr;
  }
  return arguments[++at];
}

// "X=REST" of option `option`: the drive letter (upper case) and the rest, or false with
// `error` set when the text has no "=", nothing after it, or no single letter before it.
bool split_drive_assignment(const char* option, const char* text, const char* form, char& letter,
                            std::string& rest, std::string& error) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr || equals[1] == '\0') {
    error = std::string("option ") + option + " needs " + form;
    return false;
  }
  if (equals - text != 1 || !is_drive_letter(text[0])) {
    error = std::string("bad drive letter in ") + option + " " + text;
    return false;
  }
  letter = fold_upper(text[0]);
  rest = equals + 1;
  return true;
}

bool parse_mount(const char* value, host_options& options, std::string& error) {
  char letter = 0;
  std::string path;
  if (!split_drive_assignment("--mount", value, "X=PATH", letter, path, error)) return false;
  options.mounts.push_back({letter, path, 0});
  return true;
}

bool parse_partition(const char* value, std::vector<partition_choice>& choices,
                     std::string& error) {
  char letter = 0;
  std::string number;
  if (!split_drive_assignment("--partition", value, "X=N", letter, number, error)) return false;
  int partition = 0;
  for (char digit : number) {
    if (digit < '0' || digit > '9' || partition > 999) {
      partition = 0;
      break;
    }
    partition = partition * 10 + (digit - '0');
  }
  if (partition < 1 || partition > 9999) {
    error = std::string("bad partition number in --partition ") + value;
    return false;
  }
  choices.push_back({letter, partition});
  return true;
}

// Each partition choice goes to the mount of its letter, wherever the two stand.
bool attach_partitions(const std::vector<partition_choice>& choices, host_options& options,
                       std::string& error) {
  for (const partition_choice& choice : choices) {
    host_mount* target = nullptr;
    for (host_mount& mount : options.mounts) {
      if (mount.letter == choice.letter) target = &mount;
    }
    if (target == nullptr) {
      error = partition_without_image(choice.letter, choice.partition);
      return false;
    }
    target->partition = choice.partition;
  }
  return true;
}

// A later mount of a letter replaces the earlier one, which is then never opened.
void keep_last_mounts(std::vector<host_mount>& mounts) {
  std::vector<host_mount> kept;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    bool replaced = false;
    for (std::size_t j = i + 1; j < mounts.size(); ++j) {
      if (mounts[j].letter == mounts[i].letter) replaced = true;
    }
    if (!replaced) kept.push_back(mounts[i]);
  }
  mounts = std::move(kept);
}

bool parse_charset(const char* value, host_options& options, std::string& error) {
  if (std::strcmp(value, "auto") == 0) {
    options.charset = console_charset::automatic;
  } else if (std::strcmp(value, "utf-8") == 0 || std::strcmp(value, "utf8") == 0) {
    options.charset = console_charset::utf8;
  } else if (std::strcmp(value, "cp437") == 0) {
    options.charset = console_charset::cp437;
  } else if (std::strcmp(value, "ascii") == 0) {
    options.charset = console_charset::ascii;
  } else {
    error =
        std::string("bad character set in --charset ") + value + " (auto, utf-8, cp437 or ascii)";
    return false;
  }
  return true;
}

// One host option at `at`, with its value where it takes one.
bool parse_option(int count, char** arguments, int& at, host_options& options,
                  std::vector<partition_choice>& partitions, std::string& error, bool& unknown) {
  const char* argument = arguments[at];
  bool missing = false;
  if (std::strcmp(argument, "--help") == 0) {
    options.help = true;
  } else if (std::strcmp(argument, "--version") == 0) {
    options.version = true;
  } else if (std::strcmp(argument, "--no-tone") == 0) {
    options.no_tone = true;
  } else if (std::strcmp(argument, "--json") == 0) {
    options.json = true;
  } else if (const char* mount = option_value("--mount", count, arguments, at, missing)) {
    return parse_mount(mount, options, error);
  } else if (const char* part = option_value("--partition", count, arguments, at, missing)) {
    return parse_partition(part, partitions, error);
  } else if (const char* charset = option_value("--charset", count, arguments, at, missing)) {
    return parse_charset(charset, options, error);
  } else if (const char* path = option_value("--collection", count, arguments, at, missing)) {
    if (*path == '\0') {
      error = "option --collection needs a PATH";
      return false;
    }
    options.collection.push_back(path);
  } else if (missing) {
    const char* form = std::strcmp(argument, "--mount") == 0        ? " needs X=PATH"
                       : std::strcmp(argument, "--partition") == 0  ? " needs X=N"
                       : std::strcmp(argument, "--collection") == 0 ? " needs a PATH"
                                                                    : " needs a value";
    error = std::string("option ") + argument + form;
    return false;
  } else {
    error = std::string("unknown option ") + argument;
    unknown = true;
    return false;
  }
  return true;
}

// A collection names its own drives and scans each from its root.
bool check_collection(host_options& options, std::string& error) {
  if (options.collection.empty()) return true;
  if (!options.mounts.empty()) {
    error = "--collection scans what it finds itself: no --mount or --partition with it";
    return false;
  }
  if (!options.dos_arguments.empty()) {
    error = std::string("--collection takes no DOS arguments: ") + options.dos_arguments[0];
    return false;
  }
  options.json = true;
  options.no_tone = true;
  return true;
}

}  // namespace

bool parse_host_options(int count, char** arguments, host_options& options, std::string& error,
                        bool& unknown) {
  unknown = false;
  std::vector<partition_choice> partitions;
  bool options_ended = false;
  for (int at = 0; at < count; ++at) {
    char* argument = arguments[at];
    // "-h" is the one short form: what a new user types first.
    if (!options_ended && std::strcmp(argument, "-h") == 0) {
      options.help = true;
    } else if (options_ended || std::strncmp(argument, "--", 2) != 0) {
      options.dos_arguments.push_back(argument);
    } else if (argument[2] == '\0') {
      options_ended = true;
    } else if (!parse_option(count, arguments, at, options, partitions, error, unknown)) {
      return false;
    }
  }
  keep_last_mounts(options.mounts);
  if (!attach_partitions(partitions, options, error)) return false;
  return check_collection(options, error);
}

std::string partition_without_image(char letter, int partition) {
  std::string choice = std::string(1, letter) + "=" + std::to_string(partition);
  return "--partition " + choice + ": " + letter + ": is not a mounted disk image";
}
