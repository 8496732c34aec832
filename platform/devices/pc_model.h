// The modelled PC behind the speaker tone: timer channel 2, the speaker gate and the BIOS clock.
#pragma once

#include <functional>
#include <memory>

#include "platform/devices/speaker.h"
#include "platform/dos_machine.h"

/// The modelled PC, asking `open` for its speaker at the first tone.
std::unique_ptr<pc_ports> make_pc_model(std::function<std::unique_ptr<speaker>()> open);
/// The modelled PC sounding through the first speaker the host offers, or silently and without
/// waiting when it offers none.
std::unique_ptr<pc_ports> make_pc_model();
