#pragma once
// The VGA: video memory, the sequencer, graphics controller, attribute
// controller, DAC and CRTC registers that the programs and the BIOS touch, and
// the picture they make.
//
// Memory is four planes of 64 KiB, which the CPU sees as the registers
// decode them: the graphics controller's memory map (06h) places the window
// (A000 for 64 or 128 KiB, B000 or B800 for 32 KiB); with chain-4 (sequencer
// 04h) address bits 0-1 pick the plane and the others the offset, so that
// byte 4k + p is plane p's byte 4k, as in mode 13h; with odd/even
// addressing (sequencer 04h for writes, graphics 05h for reads) bit 0 picks
// plane 0 or 1, as text mode has it; else a write goes to every plane the
// map mask enables and a read comes from the read-map plane (graphics 04h).
// In text mode the even bytes of plane 0 and the odd bytes of plane 1 are the
// character and attribute cells, eight pages of 4 KiB; plane 2 holds the font.
//
// The colour path is the real one: a 16-colour pixel selects a palette
// register, whose six bits (with the colour select bits) index the DAC; in
// mode 13h the pixel indexes the DAC directly. DAC components are six bits.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "pc/base/frame.h"
#include "pc/base/text_cell.h"
#include "pc/base/zeroed_bytes.h"
#include "pc/devices/memory.h"
#include "pc/devices/port_bus.h"
#include "pc/services/clock.h"

namespace pc {

struct Rgb6 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend constexpr bool operator==(Rgb6, Rgb6) = default;
};

class Vga : public PortDevice, public VideoMemory {
 public:
  enum class Layout : uint8_t { text, planar, chained };

  static constexpr int sequencer_count = 5;
  static constexpr int graphics_count = 9;
  static constexpr int attribute_count = 0x15;
  static constexpr int crtc_count = 0x19;
  // What a mode set programs, as the BIOS's parameter table gives it.
  struct Registers {
    uint8_t misc_output = 0;
    std::array<uint8_t, sequencer_count> sequencer{};
    std::array<uint8_t, crtc_count> crtc{};
    std::array<uint8_t, graphics_count> graphics{};
    std::array<uint8_t, attribute_count> attribute{};
  };

  // The display geometry that the registers program.
  struct Geometry {
    Layout layout = Layout::text;
    int width = 720;  // pixels; text: columns x 9
    int height = 400;
    int bytes_per_row = 160;
    int columns = 80;           // text: cells a row; graphics: 8-pixel columns
    int rows = 25;              // text: cell rows; graphics: 8-line rows
    int cell_height = 16;       // text: the scan lines of a cell
    int displayed_lines = 400;  // scan lines displayed a frame
    int lines_per_frame = 449;  // scan lines a frame, blanking included
    int retrace_start = 412;    // the first scan line of the vertical retrace
    int retrace_lines = 2;
  };
  // The geometry of a register set, its layout as its graphics controller
  // gives it: text without the graphics bit (06h bit 0), chained with the
  // 256-colour shift (05h bit 6), else planar.
  static Geometry geometry_of(const Registers& registers);

  static constexpr uint32_t graphics_window = 0xA0000;
  static constexpr int text_pages = 8;
  static constexpr int page_cells = 2048;  // 4 KiB

  explicit Vga(Clock& clock);
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;

  void attach(PortBus& bus);
  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

  // CPU accesses to A0000-BFFFF.
  uint8_t read(uint32_t linear) override;
  void write(uint32_t linear, uint8_t value) override {
    if (planar_writes_) {
      uint32_t offset = linear - window_begin_;
      if (offset >= window_size_) return;
      if (mirrored_) settle_mirror();
      for (int i = 0; i < written_count_; ++i) {
        int plane = written_planes_[i];
        planes_[plane][offset] = value;
        if (offset >= dirty_end_[plane]) dirty_end_[plane] = offset + 1;
      }
    } else if (chain_4_writes_) {
      // Each address's plane is its low two bits, where the map mask lets it.
      uint32_t offset = linear - window_begin_;
      if (offset >= window_size_) return;
      offset &= plane_size - 1;
      if (!(sequencer_[map_mask_index] >> (offset & 3) & 1)) return;
      if (!chain_open_) open_chain();
      if (offset >= chain_end_) chain_end_ = offset + 1;
      chain_[offset] = value;
    } else {
      write_slow(linear, value);
    }
  }

  // A mode set: the misc output, sequencer, CRTC, graphics controller and
  // attribute registers at once, and the memory layout they give, which
  // holds until the next mode set (`mode` is the BIOS's number for it).
  void program_mode(uint8_t mode, const Registers& registers);
  // The geometry as the registers give it now: a program's writes to the
  // CRTC's timing registers and the sequencer's clocking mode change it.
  const Geometry& geometry() const { return geometry_; }
  uint8_t mode() const { return mode_; }
  bool graphics_mode() const { return geometry_.layout != Layout::text; }

  // Registers, as the BIOS sets them.
  uint8_t palette_register(int index) const { return attribute_[index & 0x0F]; }
  void set_palette_register(int index, uint8_t value) { attribute_[index & 0x0F] = value & 0x3F; }
  uint8_t overscan() const { return attribute_[overscan_index]; }
  // Attribute bit 7 blinks (mode control 10h bit 3) rather than brightening
  // the background.
  bool blink_enabled() const { return attribute_[0x10] & 0x08; }
  void set_overscan(uint8_t value) { attribute_[overscan_index] = value; }
  void set_attribute_register(int index, uint8_t value);
  Rgb6 dac(int index) const { return dac_[index & 0xFF]; }
  void set_dac(int index, Rgb6 colour) {
    dac_[index & 0xFF] = {static_cast<uint8_t>(colour.red & 0x3F),
                          static_cast<uint8_t>(colour.green & 0x3F),
                          static_cast<uint8_t>(colour.blue & 0x3F)};
  }
  // The DAC loaded through its ports, as a BIOS loads it: 3C8h = `first`,
  // then three components a colour to 3C9h, which leave the index past the
  // last colour and the DAC in its write state.
  void write_dac(uint8_t first, std::span<const Rgb6> colours);
  uint8_t map_mask() const { return sequencer_[map_mask_index]; }
  void set_map_mask(uint8_t mask);
  void set_pel_mask(uint8_t mask) { pel_mask_ = mask; }
  // A CRTC register as a program writes it through 3D5h: with the protect
  // bit (11h bit 7) set, 00h-07h are left as they are but for 07h's bit 4.
  void set_crtc_register(int index, uint8_t value);

  // Display start and cursor, in cells (text) or bytes (16-colour modes).
  uint16_t start_address() const;
  void set_start_address(uint16_t address);
  void set_cursor_location(uint16_t location);

  // Clears memory as a mode set does: text cells to blanks in attribute 7,
  // graphics planes to 0.
  void clear_memory();
  uint8_t plane_byte(int plane, uint16_t offset) const;

  // The text cells, all pages: the BIOS's view of B800.
  TextCell text_cell(uint32_t index) const {
    return cells_blank_ ? TextCell{} : cells_[index % cell_count];
  }
  void set_text_cell(uint32_t index, TextCell cell) {
    cells()[index % cell_count] = cell;
    ++text_version_;
  }

  // For the terminal mirror: the shown text page, its shape, the hardware
  // cursor, and a counter that moves on every change to any of them.
  std::span<const TextCell> text_cells() const;
  int text_columns() const { return geometry_.columns; }
  int text_rows() const { return geometry_.rows; }
  CursorPosition cursor() const;
  uint64_t text_version() const { return text_version_; }

  // The character generator in plane 2: 32 bytes a character, of which an
  // 8 x 16 font uses the first 16 rows.
  void load_font(const uint8_t* glyphs_8x16);

  // The colours a text attribute's 16 colour numbers show, through the
  // palette registers and the DAC, 8 bits a component as in the frame.
  std::array<Rgb8, 16> attribute_colours() const;

  // What changes on the screen with time in text mode: blinking characters
  // in their visible phase or not, the cursor shown or not.
  struct Phase {
    bool blink_visible = true;
    bool cursor_shown = true;
    friend constexpr bool operator==(Phase, Phase) = default;
  };
  // The phase at virtual time `t`, counted in the mode's frames (mode 3's
  // 449 lines of 31.78 us make 70.08 a second): the cursor shows for 8
  // frames of every 16, blinking characters for 16 of every 32. Hosts that
  // draw the screen ask here, so that every host blinks alike.
  Phase phase_at(Picos t) const;
  // One frame of the mode, blanking included.
  Picos frame_period() const;
  // The picture at the mode's resolution, 6-bit components scaled to 8 bits
  // as (v << 2) | (v >> 4). Text mode is drawn as the VGA draws it: 9-dot
  // cells from the font in plane 2, 720 x 400.
  Frame render(Phase phase) const;
  Frame render() const { return render(Phase{}); }

  // The same picture a row at a time, each made from video memory as it is
  // read: for reading at once, before anything writes to the VGA again.
  class Rows final : public FrameRows {
   public:
    const uint8_t* row(int y, uint8_t* scratch) const override;

   private:
    friend class Vga;
    Rows(const Vga& vga, const FrameFormat& format) : FrameRows(format), vga_(vga) {}
    const uint8_t* chained_row(int y, uint8_t* scratch) const;
    const Vga& vga_;
    uint16_t start_ = 0;        // graphics modes: the start address
    uint16_t pitch_ = 0;        // from a row to the next: bytes, or 256 colours' CRTC addresses
    bool doublewords_ = false;  // 256 colours: doubleword addressing
    Frame text_;                // text mode: drawn whole, cell by cell
  };
  Rows picture_rows(Phase phase) const;
  Rows picture_rows() const { return picture_rows(Phase{}); }

 private:
  static constexpr uint32_t plane_size = 0x10000;
  static constexpr int map_mask_index = 2;
  static constexpr int read_map_index = 4;
  static constexpr int memory_mode_index = 4;  // sequencer
  static constexpr int graphics_mode_index = 5;
  static constexpr int miscellaneous_index = 6;
  static constexpr int overscan_index = 0x11;

  // How CPU addresses reach the planes.
  enum class Addressing : uint8_t { sequential, odd_even, chain_4 };

  void write_slow(uint32_t linear, uint8_t value);
  void open_chain();
  void settle_chain() const;
  void settle_mirror() const;
  void settle_planes() const;
  void direct_writes_as_decoded() const;
  void take_direct_end() const;
  uint8_t status() const;
  void decode_memory();
  void measure();
  void decode_map_mask();
  void set_sequencer_register(int index, uint8_t value);
  void set_graphics_register(int index, uint8_t value);
  // The cell byte that a plane byte is in text mode, or null.
  TextCell* cell_of(int plane, uint32_t offset);
  const TextCell* cell_of(int plane, uint32_t offset) const;
  void store(int plane, uint32_t offset, uint8_t value);
  std::array<uint8_t, 16> dac_indices() const;
  Frame render_text(Phase phase) const;

  Clock& clock_;
  uint8_t mode_ = 3;
  Geometry geometry_;

  // Kept off the stack: machines live on the stack in tests. Its pages come
  // zero as they are first touched (zeroed_bytes.h); a clear then zeroes only
  // what was written since, the bytes of each plane below its dirty_end_. A
  // mode set thus costs nothing for the screen a program never drew, and a
  // short run pays only for the video memory it uses.
  ZeroedBytes memory_{zeroed_bytes(5 * plane_size)};
  mutable std::array<uint32_t, 4> dirty_end_{};
  std::array<uint8_t*, 4> planes_{};
  // The extent of the memory's own planar writes, and the planes they go to.
  mutable uint32_t direct_end_ = 0;
  mutable uint8_t direct_planes_ = 0;
  // Chain-4 writes, dense: while the view is open, plane o & 3's byte at
  // offset o & ~3 is chain_[o] (the fifth 64 KiB of memory_, zero beyond
  // chain_end_), and the planes take it only when something else reaches
  // them. A 256-colour screen then touches 16 pages instead of every fourth
  // byte of each of the planes' 64. Reads through the view need no settling.
  uint8_t* chain_ = nullptr;
  mutable bool chain_open_ = false;
  mutable uint32_t chain_end_ = 0;
  // Writes to all four planes at once (a two-colour picture's), from a clear
  // on: while mirrored_, planes 1 to 3 hold what plane 0 holds, and only
  // plane 0 is kept; the others take its bytes when something reaches them
  // one by one. The picture then touches a quarter of the pages.
  mutable bool mirrored_ = false;
  std::array<uint8_t, 4> written_planes_{};
  int written_count_ = 0;
  // The memory decode of the registers: the CPU's window, and how its
  // addresses reach the planes for writes and for reads.
  uint32_t window_begin_ = graphics_window;
  uint32_t window_size_ = 2 * plane_size;
  Addressing write_addressing_ = Addressing::odd_even;
  Addressing read_addressing_ = Addressing::sequential;
  bool planar_writes_ = false;   // the fast path: written_planes_ at the window's offset
  bool chain_4_writes_ = false;  // the fast path of a 256-colour mode's graphics
  // The cells of all pages, made blank when first needed after a clear: a
  // run that never shows text never builds them.
  static constexpr size_t cell_count = text_pages * page_cells;
  std::vector<TextCell>& cells() const;
  mutable std::vector<TextCell> cells_;
  mutable bool cells_blank_ = true;

  std::array<uint8_t, sequencer_count> sequencer_{};
  std::array<uint8_t, graphics_count> graphics_{};
  std::array<uint8_t, attribute_count> attribute_{};
  std::array<uint8_t, crtc_count> crtc_{};
  std::array<Rgb6, 256> dac_{};
  uint8_t sequencer_index_ = 0;
  uint8_t graphics_index_ = 0;
  uint8_t attribute_index_ = 0;
  bool attribute_data_next_ = false;  // the 3C0 flip-flop
  uint8_t crtc_index_ = 0;
  uint8_t misc_output_ = 0x67;
  uint8_t pel_mask_ = 0xFF;
  uint8_t dac_write_index_ = 0;
  uint8_t dac_read_index_ = 0;
  uint8_t dac_component_ = 0;
  bool dac_reading_ = false;
  Rgb6 dac_latch_{};
  uint64_t text_version_ = 0;
};

}  // namespace pc
