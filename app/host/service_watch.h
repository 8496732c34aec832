// The one listener between the DOS program and the drive table: it forwards every call
// unchanged, keeps what each live search is (its directory, whether it is a descent or a COM
// search), and tells its listeners of each call as an event. The failure report and the --json
// report each listen; neither repeats what a search is.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/drive_table.h"

/// A search the program has under way in one transfer area.
struct live_search {
  dta_address area = nullptr;  // nullptr once it has ended
  std::string directory;       // the directory text the program joined the pattern to
  bool descent = false;        // "*.*" with directories: the program enters what it delivers
  bool com_search = false;     // "*.COM": the program probes each entry for its twin
  std::string prefix;          // the pattern up to its name
};

class service_listener {
 public:
  virtual ~service_listener() = default;
  /// A search call is about to reach the drives; `first` for find_first.
  virtual void before_search(bool /*first*/) {}
  /// find_first of `pattern` returned `result`, and the drives' failure was then `failure`.
  /// `search` is the area's search as it now stands. A listener may read details through the
  /// watch here, and start no search.
  virtual void search_started(const live_search& /*search*/, const char* /*pattern*/,
                              int /*result*/, const search_failure& /*failure*/) {}
  /// `search` delivered an entry into its area.
  virtual void delivered(const live_search& /*search*/) {}
  /// get_details of `path` returned `result`; `error` is the system's reason when it failed.
  virtual void details_read(const char* /*path*/, int /*result*/, int /*error*/) {}
};

class service_watch final : public dos_file_services {
 public:
  explicit service_watch(drive_table& drives) : drives_(drives) {}

  /// Tells `listener` of every call from now on, after those added before it.
  void add_listener(service_listener& listener) { listeners_.push_back(&listener); }
  /// The directory text the scan starts from, as the heading shows it ("GAMES\\" as typed).
  void set_start(const std::string& text) { start_ = text; }
  /// The searches live now, in no particular order.
  const std::vector<live_search>& searches() const { return searches_; }

  int find_first(dta_address area, const char* pattern, unsigned attributes) override;
  int find_next(dta_address area) override;
  int get_attributes(const char* path) override { return drives_.get_attributes(path); }
  int get_details(const char* path, find_record& record) override;
  void dta_switched(dta_address area) override { drives_.dta_switched(area); }

 private:
  live_search& search_of(dta_address area);
  // The area's live search, or nullptr. An area has one at most, and a search's calls come in
  // a row: the one found last is tried first, so that a deep descent's many ended searches are
  // not passed on every call.
  live_search* live_of(dta_address area) {
    if (last_live_ < searches_.size() && searches_[last_live_].area == area) {
      return &searches_[last_live_];
    }
    return find_live(area);
  }
  live_search* find_live(dta_address area);

  drive_table& drives_;
  std::vector<service_listener*> listeners_;
  std::vector<live_search> searches_;
  std::size_t last_live_ = 0;  // where live_of found a search last
  std::string start_;
};
