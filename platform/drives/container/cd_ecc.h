// The error-correction codes of a raw CD-ROM sector (the P and Q parity of the Reed-Solomon
// product code), which a compressed CD image leaves out where they can be made again.
#pragma once

#include <cstdint>

/// Writes the P and Q parity bytes (2076-2351) of the 2352-byte raw sector at `sector` from its
/// header, data and error-detection code; in Mode 2 the header counts as zeros.
void cd_ecc_generate(std::uint8_t* sector);
