// SPKPLAY: plays one sample file through the PC speaker.
//
// A sample file is a 16-bit little-endian timing word followed by one-bit
// samples, eight to a byte, bit 7 first. The whole file is loaded into one far
// block and handed to the engine, which calibrates its delay against the
// timing word and plays every byte after it.
//
// The file length is held in 32 bits and the engine's count in 24, so a file
// of 64 KiB or more plays whole as long as conventional memory holds it.

#include <cstdint>

#include "pc/program/dos.h"
#include "pc/program/hints.h"
#include "pc/program/memory.h"
#include "pc/program/program.h"
#include "pc/program/report.h"
#include "player/cplay.h"

using namespace pc;

FarPtr samsp;    // the file image; its first word is the timing word
FarPtr samplay;  // the first sample byte
uint32_t fsize;
int handle;

namespace {

// DOS reads at most 64 KiB - 1 at a time; a larger image is read in pieces,
// each into a normalized pointer so that no piece wraps its segment.
bool read_image(int file, FarPtr image, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    auto piece = static_cast<uint16_t>(size - done > 0x8000 ? 0x8000 : size - done);
    uint32_t at = image.linear() + done;
    FarPtr p{static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 0xF)};
    if (dos::read_far(file, p, piece) != piece) return false;
    done += piece;
  }
  return true;
}

}  // namespace

const char program_help[] =
    "Usage: spkplay [OPTIONS] SAMPLEFILE\n"
    "Plays a one-bit sample file of Quorbo (a 16-bit timing word, then eight\n"
    "samples a byte) through the emulated PC speaker, its delay calibrated\n"
    "against the timer so that it plays at the speed its timing word asks.\n"
    "Installed also as QUORBO$, the name under which VELORIN starts it.\n";

const bool program_sounds = true;
const char program_output[] = "QUORBO_SOUND";

int dos_main(int argc, char* argv[]) {
  if (argc < 2) {
    dos::printf("usage: spkplay SAMPLEFILE\n");
    return 1;
  }
  const char* name = argv[1];

  handle = dos::open(name, dos::read_only);
  if (handle < 0) {
    dos::printf("unable to open sample file %s\n", name);
    note_sample_unopened(name);
    dos::exit(1);
  }
  int64_t length = dos::filelength(handle);
  fsize = length > 0 ? static_cast<uint32_t>(length) : 0;

  samsp = dos::farmalloc(fsize);
  if (samsp == null_far) {
    dos::printf("unable to allocate memory for sample file %s\n", name);
    dos::exit(1);
  }
  if (!read_image(handle, samsp, fsize)) {
    dos::printf("unable to read Sample file %s\n", name);
    dos::exit(1);
  }
  dos::close(handle);

  samplay = samsp + 2;
  if (fsize > 2) {
    // The engine counts high * 65536 + low bytes, a low word of 0 standing
    // for 65,536: a count that is a whole multiple of 64 KiB is passed as
    // low 0 with one less in the high part.
    uint32_t count = fsize - 2;
    auto low = static_cast<uint16_t>(count);
    auto high = static_cast<uint8_t>((count >> 16) - (low == 0 ? 1 : 0));
    PLAY(samsp, samplay, low, high);
    report_play(name, peekw(samsp), delay, pass_length);
  }
  return 0;
}
