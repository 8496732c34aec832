#include "tests/memory_machine.h"

#include <cstdio>
#include <cstring>

#include "tests/harness/in_process.h"

namespace {

memory_machine* active = nullptr;

void record_report(const char* line) {
  active->reported += std::string(line) + "\n";
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The drive of `letter` over the machine's directories (keyed "C:\UTIL").
std::unique_ptr<memory_drive> drive_of(
    const std::map<std::string, std::vector<memory_entry>>& directories, char letter,
    const std::string& current) {
  auto drive = std::make_unique<memory_drive>();
  std::string prefix = std::string(1, letter) + ":";
  for (const auto& [path, entries] : directories) {
    if (path.compare(0, 2, prefix) == 0) drive->add_directory(path.substr(2), entries);
  }
  drive->set_current(current);
  return drive;
}

}  // namespace

class memory_files : public dos_file_services {
 public:
  explicit memory_files(memory_machine& owner) : owner_(owner) {}

  drive_table table;

  int find_first(dta_address area, const char* pattern, unsigned attributes) override {
    int result = owner_.failing_.count(pattern) ? -1 : table.find_first(area, pattern, attributes);
    owner_.log.push_back("find_first " + owner_.area_name(area) + " " + pattern + " " +
                         hex(attributes) + " -> " + std::to_string(result));
    return result;
  }

  int find_next(dta_address area) override {
    int result = table.find_next(area);
    owner_.log.push_back("find_next " + owner_.area_name(area) + " -> " + std::to_string(result));
    return result;
  }

  int get_attributes(const char* path) override {
    int result = owner_.failing_.count(path) ? -1 : table.get_attributes(path);
    owner_.log.push_back(std::string("get_attributes ") + path + " -> " +
                         (result < 0 ? "-1" : hex(static_cast<unsigned>(result))));
    return result;
  }

  void dta_switched(dta_address area) override {
    owner_.log.push_back("set_dta " + owner_.area_name(area));
  }

 private:
  memory_machine& owner_;
};

namespace {

class memory_output : public output_device {
 public:
  explicit memory_output(memory_machine& owner) : owner_(owner) {}
  int write(const char* bytes, std::size_t size) override {
    return owner_.write_output(bytes, size);
  }
  bool is_terminal() override { return owner_.terminal; }

 private:
  memory_machine& owner_;
};

class memory_ports : public pc_ports {
 public:
  explicit memory_ports(memory_machine& owner) : owner_(owner) {}
  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x61) gate_ = value;
    owner_.log.push_back("out " + hex(port) + " " + hex(value));
  }
  std::uint8_t in(std::uint16_t port) override {
    owner_.log.push_back("in " + hex(port));
    return port == 0x61 ? gate_ : 0xFF;
  }
  std::uint32_t bios_ticks() override { return ticks_; }
  void wait_for_interrupt() override {
    ++ticks_;
    owner_.log.push_back("tick");
  }

 private:
  memory_machine& owner_;
  std::uint8_t gate_ = 0x30;
  std::uint32_t ticks_ = 1000;
};

}  // namespace

struct memory_machine::parts {
  explicit parts(memory_machine& owner) : files(owner), output(owner), ports(owner) {}
  memory_files files;
  memory_output output;
  memory_ports ports;
};

memory_machine::memory_machine() = default;
memory_machine::~memory_machine() = default;

void memory_machine::add_directory(const std::string& path, std::vector<memory_entry> entries) {
  std::string key = path;
  if (key.size() > 3 && key.back() == '\\') key.pop_back();
  directories_[key] = std::move(entries);
  // Ancestors not given yet exist, empty, so that the path resolves.
  for (std::size_t cut = key.rfind('\\'); cut != std::string::npos && cut >= 2;
       cut = cut == 2 ? std::string::npos : key.rfind('\\', cut - 1)) {
    directories_.try_emplace(key.substr(0, cut == 2 ? 3 : cut));
  }
}

void memory_machine::set_current(const std::string& path) {
  current_[path[0]] = path.substr(2);
}

void memory_machine::fail_path(const std::string& path) {
  failing_.insert(path);
}

void memory_machine::fail_writes_after(std::size_t bytes, int error) {
  write_limit_ = bytes;
  write_error_ = error;
}

std::string memory_machine::area_name(dta_address area) {
  auto [at, added] = area_names_.emplace(area, static_cast<int>(area_names_.size()));
  return "#" + std::to_string(at->second);
}

int memory_machine::write_output(const char* bytes, std::size_t size) {
  if (written_ + size > write_limit_) return write_error_;
  written_ += size;
  writes.emplace_back(bytes, size);
  return 0;
}

run_result memory_machine::run(const std::vector<std::string>& arguments) {
  log.clear();
  writes.clear();
  reported.clear();
  area_names_.clear();
  written_ = 0;
  parts_ = std::make_unique<parts>(*this);
  std::set<char> letters;
  for (const auto& [path, entries] : directories_) letters.insert(path[0]);
  for (char letter : letters) {
    std::string current = current_.count(letter) ? current_[letter] : "\\";
    parts_->files.table.mount(letter, drive_of(directories_, letter, current));
  }
  parts_->files.table.set_logged('C');

  in_process_machine machine;
  machine.files = &parts_->files;
  machine.output = &parts_->output;
  machine.ports = &parts_->ports;
  machine.report = record_report;
  machine.stack_bytes = stack_bytes;
  machine.installed = [this] { area_name(get_dta()); };  // the program's starting area is #0
  active = this;
  run_result result;
  result.status = run_in_process(machine, arguments);
  for (const auto& chunk : writes) result.output += chunk;
  active = nullptr;
  return result;
}
