// The modelled PC's speaker: which sound path a run takes, what the model asks of it while the
// gate is open, the tick wait, and the speaker falling silent when a signal ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/devices/pc_model.h"
#include "platform/devices/speaker_alsa.h"
#include "platform/devices/speaker_input.h"
#include "platform/dos_machine.h"
#include "platform/dos_services.h"
#include "tests/run_program.h"

namespace {

constexpr double tick_ms = 65536.0 * 1000 / 1193182;

// --- Which speaker: each fake node falls through to the next path. ---

enum class node { none, regular_file, null_device, fifo };

struct chooser_case {
  const char* title;
  node input_node;
  const char* devices_list;  // nullptr: the list does not exist
  node console;
  const char* alsa_device;
  const char* chosen;  // nullptr: silent
};

void PrintTo(const chooser_case& c, std::ostream* out) {
  *out << c.title;
}

std::string make_node(const temp_dir& dir, const std::string& name, node kind) {
  std::string path = dir.path() + "/" + name;
  if (kind == node::regular_file) dir.make_file(name, "not a device");
  if (kind == node::null_device) std::filesystem::create_symlink("/dev/null", path);
  if (kind == node::fifo) mkfifo(path.c_str(), 0600);
  return path;
}

class SpeakerChoice : public ::testing::TestWithParam<chooser_case> {};

TEST_P(SpeakerChoice, FallsThroughToTheNextPath) {
  const chooser_case& c = GetParam();
  temp_dir dir;
  std::string input_dir = dir.make_dir("by-path");
  if (c.input_node != node::none)
    make_node(dir, "by-path/platform-pcspkr-event-spkr", c.input_node);
  std::string list = dir.path() + "/devices";
  if (c.devices_list != nullptr) dir.make_file("devices", c.devices_list);
  std::string console = make_node(dir, "console", c.console);
  speaker_places places{input_dir.c_str(), list.c_str(), console.c_str(), c.alsa_device};
  std::unique_ptr<speaker> chosen = open_first_speaker(places);
  if (c.chosen == nullptr) {
    EXPECT_EQ(chosen, nullptr) << chosen->name();
  } else {
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->name(), c.chosen);
  }
  // The fake nodes are only looked at, never written.
  if (c.input_node == node::regular_file) {
    std::ifstream file(input_dir + "/platform-pcspkr-event-spkr");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "not a device");
  }
}

const char speaker_listed[] =
    "I: Bus=0010 Vendor=001f Product=0001 Version=0100\n"
    "N: Name=\"PC Speaker\"\n"
    "B: EV=40001\n"
    "B: SND=6\n";
const char keyboard_only[] =
    "I: Bus=0011 Vendor=0001 Product=0001 Version=ab41\n"
    "N: Name=\"AT Translated Set 2 keyboard\"\n"
    "B: EV=120013\n"
    "B: KEY=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe\n";
const char sound_mask_zero[] = "N: Name=\"Silent\"\nB: SND=0\n";

#if TWINSPOT_ALSA
const char* const alsa_chosen = "alsa";
#else
const char* const alsa_chosen = nullptr;
#endif

INSTANTIATE_TEST_SUITE_P(
    Paths, SpeakerChoice,
    ::testing::Values(chooser_case{"Nothing", node::none, nullptr, node::none, nullptr, nullptr},
                      chooser_case{"RegularFileAsInput", node::regular_file, nullptr, node::none,
                                   nullptr, nullptr},
                      chooser_case{"FifoAsInput", node::fifo, nullptr, node::none, nullptr,
                                   nullptr},
                      chooser_case{"InputWithoutToneBit", node::null_device, nullptr, node::none,
                                   nullptr, nullptr},
                      chooser_case{"NoSoundDeviceListed", node::none, keyboard_only,
                                   node::null_device, nullptr, nullptr},
                      chooser_case{"SoundMaskZero", node::none, sound_mask_zero, node::null_device,
                                   nullptr, nullptr},
                      chooser_case{"ConsoleIsARegularFile", node::none, speaker_listed,
                                   node::regular_file, nullptr, nullptr},
                      chooser_case{"ConsoleIsNoVirtualConsole", node::none, speaker_listed,
                                   node::null_device, nullptr, nullptr},
                      chooser_case{"AlsaAfterEverythingElse", node::null_device, speaker_listed,
                                   node::null_device, "null", alsa_chosen},
                      chooser_case{"AlsaDeviceMissing", node::regular_file, speaker_listed,
                                   node::regular_file, "twinspot_no_such_device", nullptr}),
    [](const auto& info) { return std::string(info.param.title); });

// The inotify events seen on the watch `fd` so far, or'ed together.
std::uint32_t events_seen(int fd) {
  std::uint32_t seen = 0;
  alignas(inotify_event) char buffer[4096];
  pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, 0) == 1) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      seen |= event->mask;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen;
}

TEST(SpeakerChoiceQuiet, ADeviceWithoutTonesIsNeverOpenedForWriting) {
  // A pseudo-terminal is a character device of our own that takes no input events; the kernel
  // tells a watch of it when a descriptor open for writing is closed.
  int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  std::string device = ptsname(terminal);
  temp_dir dir;
  std::string input_dir = dir.make_dir("by-path");
  for (const char* name : {"platform-i8042-serio-0-event-kbd", "platform-pcspkr-event-spkr"}) {
    std::filesystem::create_symlink(device, input_dir + "/" + name);
  }
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);

  EXPECT_EQ(open_input_speaker(input_dir.c_str()), nullptr);
  EXPECT_EQ(events_seen(watch) & IN_CLOSE_WRITE, 0u);

  // The watch does see a write open of the device.
  close(open(device.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  EXPECT_NE(events_seen(watch) & IN_CLOSE_WRITE, 0u);
  close(watch);
  close(terminal);
}

// Runs `action` with standard error sent to a file; returns what was written there.
template <typename action_type>
std::string standard_error_of(action_type action) {
  temp_dir dir;
  std::string path = dir.path() + "/err";
  int saved = dup(2);
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  action();
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SpeakerChoiceQuiet, AMissingSoundDevicePrintsNothing) {
  std::string said = standard_error_of([] {
    EXPECT_EQ(open_alsa_speaker("twinspot_no_such_device"), nullptr);
    EXPECT_EQ(open_alsa_speaker("hw:99"), nullptr);
  });
  EXPECT_EQ(said, "");
}

// --- Whether ALSA's default device is worth loading the library for. ---

struct default_device_case {
  const char* title;
  std::vector<const char*> sound_nodes;  // files made in the sound folder
  bool config_file;                      // a configuration file of the user's exists
  bool config_folder_entry;              // the configuration folder holds an entry
  bool may_sound;
};

void PrintTo(const default_device_case& c, std::ostream* out) {
  *out << c.title;
}

class AlsaDefaultDevice : public ::testing::TestWithParam<default_device_case> {};

TEST_P(AlsaDefaultDevice, IsLookedForWhereItCouldComeFrom) {
  const default_device_case& c = GetParam();
  temp_dir dir;
  const std::string sound_dir = dir.make_dir("snd");
  for (const char* name : c.sound_nodes) dir.make_file(std::string("snd/") + name, "");
  const std::string folder = dir.make_dir("conf.d");
  if (c.config_folder_entry) dir.make_file("conf.d/50-server.conf", "");
  if (c.config_file) dir.make_file(".asoundrc", "pcm.!default { type null }\n");
  const std::vector<std::string> configs = {dir.path() + "/.asoundrc", folder};
  EXPECT_EQ(alsa_default_may_sound(sound_dir.c_str(), configs), c.may_sound);
}

INSTANTIATE_TEST_SUITE_P(
    Places, AlsaDefaultDevice,
    ::testing::Values(
        default_device_case{"NothingThere", {}, false, false, false},
        default_device_case{
            "ControlAndCaptureOnly", {"controlC0", "pcmC0D0c", "timer"}, false, false, false},
        default_device_case{"PlaybackDevice", {"controlC0", "pcmC0D0p"}, false, false, true},
        default_device_case{"SecondCardPlayback", {"pcmC1D3p"}, false, false, true},
        default_device_case{"UserConfiguration", {}, true, false, true},
        default_device_case{"SystemConfigurationFolder", {}, false, true, true}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(AlsaDefaultDevice, AMissingSoundFolderIsNoDevice) {
  temp_dir dir;
  EXPECT_FALSE(alsa_default_may_sound((dir.path() + "/none").c_str(), {dir.path() + "/none"}));
}

TEST(AlsaDefaultDevice, TheUsersConfigurationsAreAmongThoseRead) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') GTEST_SKIP() << "no HOME";
  const std::vector<std::string> configs = alsa_configs();
  EXPECT_NE(std::find(configs.begin(), configs.end(), std::string(home) + "/.asoundrc"),
            configs.end());
  EXPECT_NE(std::find(configs.begin(), configs.end(), "/etc/asound.conf"), configs.end());
}

// --- What the model asks of its speaker. ---

struct speaker_log {
  std::vector<std::string> events;
  std::vector<std::int64_t> hold_until_ns;
  std::int64_t started_ns = 0;
  std::int64_t stopped_ns = 0;
  int opened = 0;
};

class recording_speaker : public speaker {
 public:
  explicit recording_speaker(speaker_log& log) : log_(log) {}
  const char* name() const override { return "recording"; }
  void start(std::uint32_t divisor) override {
    if (log_.started_ns == 0) log_.started_ns = monotonic_ns();
    log_.events.push_back("start " + std::to_string(divisor));
  }
  void hold(std::int64_t until_ns) override {
    log_.hold_until_ns.push_back(until_ns);
    sleep_until_ns(until_ns);
  }
  void stop(std::int64_t at_ns) override {
    log_.events.push_back("stop");
    log_.stopped_ns = at_ns;
  }
  void stop_from_signal() override {}

 private:
  speaker_log& log_;
};

std::function<std::unique_ptr<speaker>()> recording(speaker_log& log) {
  return [&log]() -> std::unique_ptr<speaker> {
    ++log.opened;
    return std::make_unique<recording_speaker>(log);
  };
}

class null_output : public output_device {
 public:
  int write(const char*, std::size_t) override { return 0; }
  bool is_terminal() override { return false; }
};

// Installs `ports` as the machine's PC for sound_tone.
void install_ports(pc_ports& ports) {
  static null_output output;
  dos_machine machine;
  machine.output = &output;
  machine.ports = &ports;
  install_machine(machine);
}

TEST(PcModel, SoundsTheProgrammedDivisorForFourWholeTicks) {
  speaker_log log;
  auto pc = make_pc_model(recording(log));
  install_ports(*pc);
  EXPECT_EQ(sound_tone(1900, 200), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"start 627", "stop"}));
  ASSERT_EQ(log.hold_until_ns.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    double ms = static_cast<double>(log.hold_until_ns[i] - log.started_ns) / 1e6;
    EXPECT_NEAR(ms, tick_ms * static_cast<double>(i + 1), 0.1) << "tick " << i + 1;
  }
  EXPECT_EQ(log.stopped_ns, log.hold_until_ns.back());  // the tone ends on the fourth tick
  EXPECT_EQ(log.opened, 1);
}

TEST(PcModel, WithoutASpeakerNeitherSoundsNorWaits) {
  int opened = 0;
  auto pc = make_pc_model([&opened]() -> std::unique_ptr<speaker> {
    ++opened;
    return nullptr;
  });
  install_ports(*pc);
  std::uint32_t before = pc->bios_ticks();
  std::int64_t start_ns = monotonic_ns();
  EXPECT_EQ(sound_tone(1900, 200), 0);
  EXPECT_EQ(sound_tone(1900, 200), 0);
  EXPECT_LT(static_cast<double>(monotonic_ns() - start_ns) / 1e6, tick_ms);
  EXPECT_GE(pc->bios_ticks() - before, 8u);
  EXPECT_EQ(opened, 1);  // the first tone decided for the whole run
}

TEST(PcModel, ToneOutOfRangeTouchesNothing) {
  speaker_log log;
  auto pc = make_pc_model(recording(log));
  install_ports(*pc);
  EXPECT_EQ(sound_tone(36, 200), 395);
  EXPECT_EQ(sound_tone(32768, 200), 395);
  EXPECT_EQ(log.opened, 0);
  EXPECT_EQ(sound_tone(1900, 0), 0);  // no wait, but the gate did open and close
  EXPECT_EQ(log.events, (std::vector<std::string>{"start 627", "stop"}));
  EXPECT_TRUE(log.hold_until_ns.empty());
}

TEST(PcModel, SoundsOnlyWhileBothGateBitsAreSet) {
  speaker_log log;
  auto pc = make_pc_model(recording(log));
  pc->out(0x43, 0xB6);
  pc->out(0x42, 0x00);
  pc->out(0x42, 0x10);  // divisor 4096
  pc->out(0x61, 0x01);  // timer gate alone: no sound reaches the speaker
  pc->out(0x61, 0x02);  // speaker data alone: silent too
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(pc->in(0x61), 0x02);
  pc->out(0x61, 0x03);
  pc->out(0x43, 0xB6);
  pc->out(0x42, 0x00);
  pc->out(0x42, 0x00);  // divisor 0 counts 65536
  pc->out(0x61, 0x01);
  pc->out(0x61, 0x03);
  pc->out(0x61, 0x00);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"start 4096", "start 65536", "stop", "start 65536", "stop"}));
  EXPECT_EQ(log.opened, 1);
}

// --- Signals during the tone. ---

class signal_speaker : public recording_speaker {
 public:
  signal_speaker(speaker_log& log, int fd) : recording_speaker(log), fd_(fd) {}
  void stop_from_signal() override { (void)!write(fd_, "silenced", 8); }

 private:
  int fd_;
};

TEST(PcModelDeathTest, ASignalDuringTheToneSilencesTheSpeakerAndEndsTheRun) {
  temp_dir dir;
  std::string path = dir.path() + "/said";
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(
        {
          speaker_log log;
          auto pc = make_pc_model([&log, fd]() -> std::unique_ptr<speaker> {
            return std::make_unique<signal_speaker>(log, fd);
          });
          pc->out(0x61, 0x03);
          raise(signal_number);
          std::exit(0);
        },
        ::testing::KilledBySignal(signal_number), "");
    close(fd);
    std::ifstream said(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}), "silenced")
        << strsignal(signal_number);
  }
}

TEST(PcModel, GuardsSignalsOnlyWhileSounding) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_hangup;
  sigaction(SIGHUP, &ignore, &saved_hangup);
  speaker_log log;
  auto pc = make_pc_model(recording(log));
  struct sigaction during;
  pc->out(0x61, 0x03);
  sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_DFL);
  sigaction(SIGHUP, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);  // an ignored signal stays ignored
  pc->out(0x61, 0x00);
  struct sigaction after;
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigaction(SIGHUP, &saved_hangup, nullptr);
}

}  // namespace
