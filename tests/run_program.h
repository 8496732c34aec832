// Runs build/twinspot as a user would: its own process, arguments, working directory and
// environment, with standard output and standard error captured as bytes.
#pragma once

#include <string>
#include <vector>

struct program_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct program_options {
  std::string directory;                 // working directory; empty for the test's own
  std::vector<std::string> environment;  // "NAME=VALUE" added to the test's environment
  std::string stdout_path;               // write standard output to this file instead of a pipe
  int stdout_fd = -1;                    // put standard output on this descriptor instead
  bool close_stdout = false;             // start the program with descriptor 1 closed
  int timeout_seconds = 60;              // killed after this
  std::string binary;                    // the program to run; empty for build/twinspot
  std::string ulimit;  // "ulimit" arguments ("-s 56") for a shell that then execs the program
};

program_result run_twinspot(const std::vector<std::string>& arguments,
                            const program_options& options = {});

/// A scoped temporary directory, removed with everything in it.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;  // a copy would remove the tree its original still uses
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  /// Creates `relative` (and its parents) as a directory; returns its full path.
  std::string make_dir(const std::string& relative) const;
  /// Creates the file `relative` holding `bytes`; returns its full path.
  std::string make_file(const std::string& relative, const std::string& bytes = "") const;

 private:
  std::string path_;
};

/// Code page 437 text in UTF-8, converted by the C library's own converter: a reference that
/// owes nothing to the program's table.
std::string cp437_to_utf8_by_iconv(const std::string& bytes);
/// Whether `text` is well-formed UTF-8 (RFC 3629: nothing above U+10FFFF, no surrogate, no
/// overlong form).
bool is_well_formed_utf8(const std::string& text);
/// `text` as an error line may show it: C0 controls, DEL, U+0080-U+009F and the lone bytes
/// 0x80-0x9F that are no part of a UTF-8 character each as "?".
std::string shown_on_terminal(const std::string& text);
/// A DOS path as a line on standard error must show it: kept when it is UTF-8 already (a typed
/// name), otherwise read as code page 437; control bytes as "?". Upper case as the headings.
std::string shown_in_error(const std::string& dos_path);
/// Replaces every line feed with CR LF: how the program's text-mode output ends its lines.
std::string crlf(const std::string& text);
/// The bytes every run starts with: the empty line and the title box.
std::string title_box_bytes();
/// The two heading lines for `dir_text` (already upper case), with their closing empty line.
std::string heading_bytes(const std::string& dir_text);
/// What follows the title box and the headings for `dir_text` in `output`, which must begin
/// with them (a test failure otherwise).
std::string after_headings(const std::string& output, const std::string& dir_text);
/// One full-mode line: `path` padded to `width`, then `size` (seven columns), `date` and `time`
/// as they are shown, and the emitter's two closing blanks.
std::string listed_row(const std::string& path, std::size_t width, const std::string& size,
                       const std::string& date, const std::string& time);
/// Backspace, space, backspace: the finishing erase of a full-mode run.
inline const std::string finish_bytes = "\b \b";
