#include "app/host_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_drive.h"
#include "platform/host_machine.h"

namespace {

struct partition_choice {
  char letter;
  int partition;
};

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char upper_letter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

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

// "X=REST": the letter and the rest, or false when the text has no "=" or nothing after it.
bool split_assignment(const char* text, std::string& before, std::string& after) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr || equals[1] == '\0') return false;
  before.assign(text, static_cast<std::size_t>(equals - text));
  after = equals + 1;
  return true;
}

bool parse_mount(const char* value, host_options& options, std::string& error) {
  std::string letter;
  std::string path;
  if (!split_assignment(value, letter, path)) {
    error = "option --mount needs X=PATH";
    return false;
  }
  if (letter.size() != 1 || !is_letter(letter[0])) {
    error = std::string("bad drive letter in --mount ") + value;
    return false;
  }
  options.mounts.push_back({upper_letter(letter[0]), path, 0});
  return true;
}

bool parse_partition(const char* value, std::vector<partition_choice>& choices,
                     std::string& error) {
  std::string letter;
  std::string number;
  if (!split_assignment(value, letter, number)) {
    error = "option --partition needs X=N";
    return false;
  }
  if (letter.size() != 1 || !is_letter(letter[0])) {
    error = std::string("bad drive letter in --partition ") + value;
    return false;
  }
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
  choices.push_back({upper_letter(letter[0]), partition});
  return true;
}

std::string not_an_image(char letter, int partition) {
  std::string choice = std::string(1, letter) + "=" + std::to_string(partition);
  return "--partition " + choice + ": " + letter + ": is not a mounted disk image";
}

// Each partition choice goes to the last mount of its letter.
bool attach_partitions(const std::vector<partition_choice>& choices, host_options& options,
                       std::string& error) {
  for (const partition_choice& choice : choices) {
    host_mount* target = nullptr;
    for (host_mount& mount : options.mounts) {
      if (mount.letter == choice.letter) target = &mount;
    }
    if (target == nullptr) {
      error = not_an_image(choice.letter, choice.partition);
      return false;
    }
    target->partition = choice.partition;
  }
  return true;
}

std::string mount_error(const host_mount& mount, const std::string& reason) {
  return std::string("cannot mount ") + mount.letter + ": " + mount.path + ": " + reason;
}

std::unique_ptr<dos_drive> open_mount(const host_mount& mount, std::string& error,
                                      bool& host_directory) {
  host_directory = false;
  struct stat status;
  if (stat(mount.path.c_str(), &status) != 0) {
    error = mount_error(mount, std::strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(status.st_mode)) {
    if (mount.partition != 0) {
      error = not_an_image(mount.letter, mount.partition);
      return nullptr;
    }
    int fd = open(mount.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = mount_error(mount, std::strerror(errno));
      return nullptr;
    }
    close(fd);
    host_directory = true;
    return make_host_drive(mount.path);
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    error = mount_error(mount, "not a directory or a disk image");
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(mount.path.c_str(), mount.partition, reason);
  if (drive == nullptr) error = mount_error(mount, reason);
  return drive;
}

}  // namespace

bool parse_host_options(int count, char** arguments, host_options& options, std::string& error) {
  std::vector<partition_choice> partitions;
  int at = 0;
  for (; at < count; ++at) {
    const char* argument = arguments[at];
    if (std::strncmp(argument, "--", 2) != 0) break;
    if (std::strcmp(argument, "--") == 0) {
      ++at;
      break;
    }
    bool missing = false;
    if (std::strcmp(argument, "--help") == 0) {
      options.help = true;
    } else if (std::strcmp(argument, "--version") == 0) {
      options.version = true;
    } else if (const char* mount = option_value("--mount", count, arguments, at, missing)) {
      if (!parse_mount(mount, options, error)) return false;
    } else if (const char* part = option_value("--partition", count, arguments, at, missing)) {
      if (!parse_partition(part, partitions, error)) return false;
    } else if (missing) {
      error = std::string("option ") + argument +
              (std::strcmp(argument, "--mount") == 0 ? " needs X=PATH" : " needs X=N");
      return false;
    } else {
      error = std::string("unknown option ") + argument;
      return false;
    }
  }
  options.consumed = at;
  return attach_partitions(partitions, options, error);
}

bool mount_drives(const host_options& options, drive_table& drives, std::string& error) {
  // A host directory drive reads a directory's entries one metadata call each, which is where
  // a descent's time goes; its reads may run on several threads, so they are read ahead.
  const unsigned workers = read_ahead::default_threads();
  drives.mount('C', make_working_drive());
  drives.enable_read_ahead('C', workers);
  drives.set_logged('C');
  for (const host_mount& mount : options.mounts) {
    bool host_directory = false;
    std::unique_ptr<dos_drive> drive = open_mount(mount, error, host_directory);
    if (drive == nullptr) return false;
    drives.mount(mount.letter, std::move(drive));
    if (host_directory) drives.enable_read_ahead(mount.letter, workers);
  }
  return true;
}
