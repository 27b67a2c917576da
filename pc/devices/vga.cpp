#include "pc/devices/vga.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace pc {
namespace {

using Layout = Vga::Layout;

// One scan line at the 31.47 kHz line rate of every VGA mode, and the part of
// it that is displayed (640 dots at 25.175 MHz).
constexpr Picos scan_line = 31'778'000;
constexpr Picos displayed_part = 25'422'000;

// The CRTC registers that the geometry comes from.
constexpr uint32_t geometry_registers = 1u << 0x01 | 1u << 0x06 | 1u << 0x07 | 1u << 0x09 |
                                        1u << 0x10 | 1u << 0x11 | 1u << 0x12 | 1u << 0x13 |
                                        1u << 0x14 | 1u << 0x17;

// The geometry that the sequencer and CRTC give a layout, as the IBM VGA
// register reference defines the registers: the displayed character clocks
// (CRTC 01h + 1) of 8 or 9 dots (sequencer 01h bit 0), a pixel two dots wide
// with 256 colours; the displayed scan lines (12h, bits 8-9 in 07h), halved
// by double scanning (09h bit 7), each graphics row repeated and each text
// row as high as the maximum scan line (09h bits 0-4) says; the offset (13h)
// as twice the addresses from a row to the next, in doublewords (14h bit 6),
// bytes (17h bit 6) or words; the vertical total (06h, bits 8-9 in 07h)
// plus 2; the vertical retrace from its start (10h, bits 8-9 in 07h) to the
// line whose low four bits are its end (11h bits 0-3). The text shape is
// kept to the cells the VGA has.
Vga::Geometry measured(Layout layout, const std::array<uint8_t, Vga::sequencer_count>& sequencer,
                       const std::array<uint8_t, Vga::crtc_count>& crtc) {
  constexpr int cell_count = Vga::text_pages * Vga::page_cells;
  auto bit = [&](int index, int from, int to) { return (crtc[index] >> from & 1) << to; };
  Vga::Geometry g;
  g.layout = layout;
  int characters = crtc[0x01] + 1;
  // The graphics modes shift out 8 dots a character clock; a 9th would be
  // the background's, which the picture leaves out.
  int dots = sequencer[0x01] & 0x01 || layout != Layout::text ? 8 : 9;
  g.width = characters * dots / (layout == Layout::chained ? 2 : 1);
  g.displayed_lines = (crtc[0x12] | bit(0x07, 1, 8) | bit(0x07, 6, 9)) + 1;
  int lines = std::max(g.displayed_lines / (crtc[0x09] & 0x80 ? 2 : 1), 1);
  int row_lines = (crtc[0x09] & 0x1F) + 1;
  if (layout == Layout::text) {
    g.cell_height = row_lines;
    g.columns = characters;
    g.rows = std::clamp(lines / row_lines, 1, cell_count / characters);
    g.height = g.rows * g.cell_height;
  } else {
    g.height = std::max(lines / row_lines, 1);
    g.columns = std::max(g.width / 8, 1);
    g.rows = std::max(g.height / 8, 1);
  }
  int unit = crtc[0x14] & 0x40 ? 4 : crtc[0x17] & 0x40 ? 1 : 2;
  g.bytes_per_row = 2 * crtc[0x13] * unit;
  g.lines_per_frame = (crtc[0x06] | bit(0x07, 0, 8) | bit(0x07, 5, 9)) + 2;
  g.retrace_start = crtc[0x10] | bit(0x07, 2, 8) | bit(0x07, 7, 9);
  g.retrace_lines = ((crtc[0x11] - g.retrace_start - 1) & 0x0F) + 1;
  return g;
}

}  // namespace

Vga::Geometry Vga::geometry_of(const Registers& r) {
  Layout layout = !(r.graphics[miscellaneous_index] & 0x01) ? Layout::text
                  : r.graphics[graphics_mode_index] & 0x40  ? Layout::chained
                                                            : Layout::planar;
  return measured(layout, r.sequencer, r.crtc);
}

Vga::Vga(Clock& clock) : clock_(clock) {
  // As the machine's memory does (memory.cpp): no Result from a constructor,
  // so bad_alloc, which the host's run turns into one line and status 2.
  if (!memory_) throw std::bad_alloc();
  for (int p = 0; p < 4; ++p) planes_[p] = memory_.get() + p * plane_size;
  chain_ = memory_.get() + 4 * plane_size;
  sequencer_[map_mask_index] = 0x0F;
  attribute_[0x12] = 0x0F;  // colour plane enable
  decode_memory();
}

void Vga::attach(PortBus& bus) {
  constexpr std::array<uint16_t, 15> ports{0x3C0, 0x3C1, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8,
                                           0x3C9, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};
  for (uint16_t port : ports) bus.map(port, this);
}

void Vga::program_mode(uint8_t mode, const Registers& r) {
  mode_ = mode;
  geometry_.layout = geometry_of(r).layout;
  misc_output_ = r.misc_output;
  for (int i = 0; i < sequencer_count; ++i) set_sequencer_register(i, r.sequencer[i]);
  crtc_ = r.crtc;
  for (int i = 0; i < graphics_count; ++i) set_graphics_register(i, r.graphics[i]);
  for (int i = 0; i < attribute_count; ++i) set_attribute_register(i, r.attribute[i]);
  measure();
  decode_memory();
  ++text_version_;
}

// The geometry of the registers as they are, in the layout of the mode set.
void Vga::measure() {
  geometry_ = measured(geometry_.layout, sequencer_, crtc_);
  ++text_version_;
}

void Vga::set_map_mask(uint8_t mask) {
  set_sequencer_register(map_mask_index, mask);
}

void Vga::set_sequencer_register(int index, uint8_t value) {
  if (index == map_mask_index) value &= 0x0F;
  bool changed = sequencer_[index] != value;
  sequencer_[index] = value;
  // A 16-colour picture sets the map mask for every plane of every line.
  if (index == map_mask_index && changed) decode_map_mask();
  if (index == memory_mode_index) decode_memory();
  if (index == 0x01 && changed) measure();  // clocking mode
}

void Vga::set_graphics_register(int index, uint8_t value) {
  graphics_[index] = value;
  if (index >= read_map_index && index <= miscellaneous_index) decode_memory();
}

// The registers that place memory are decoded when they change, not on every
// byte: the window of the memory map, chain-4 or odd/even addressing, and for
// plain planar writes outside text mode the planes the map mask enables,
// which the inline write path then stores to directly.
void Vga::decode_memory() {
  constexpr std::array<uint32_t, 4> window_begins{0xA0000, 0xA0000, 0xB0000, 0xB8000};
  constexpr std::array<uint32_t, 4> window_sizes{0x20000, 0x10000, 0x8000, 0x8000};
  int map = (graphics_[miscellaneous_index] >> 2) & 3;
  window_begin_ = window_begins[map];
  window_size_ = window_sizes[map];
  uint8_t memory_mode = sequencer_[memory_mode_index];
  write_addressing_ = memory_mode & 0x08   ? Addressing::chain_4
                      : memory_mode & 0x04 ? Addressing::sequential
                                           : Addressing::odd_even;
  read_addressing_ = memory_mode & 0x08                      ? Addressing::chain_4
                     : graphics_[graphics_mode_index] & 0x10 ? Addressing::odd_even
                                                             : Addressing::sequential;
  planar_writes_ = geometry_.layout != Layout::text &&
                   write_addressing_ == Addressing::sequential && window_size_ <= plane_size;
  chain_4_writes_ = geometry_.layout != Layout::text && write_addressing_ == Addressing::chain_4;
  if (!chain_4_writes_) settle_chain();
  decode_map_mask();
}

// The planes that plain planar writes go to.
void Vga::decode_map_mask() {
  written_count_ = 0;
  if (planar_writes_)
    for (int p = 0; p < 4; ++p)
      if (sequencer_[map_mask_index] & (1 << p))
        written_planes_[written_count_++] = static_cast<uint8_t>(p);
  direct_writes_as_decoded();
}

// The writes the memory may store itself: planar writes to planes next to
// each other (one, as a 16-colour picture's lines, or all four), which lie
// a plane apart in memory_, and an open chain-4 view that the map mask lets
// every byte into. The planar ones count their extent in direct_end_,
// taken into each plane's dirty_end_ before anything reads those.
void Vga::direct_writes_as_decoded() const {
  take_direct_end();
  direct_ = {};
  uint8_t mask = sequencer_[map_mask_index];
  bool to_all = planar_writes_ && mask == 0x0F;
  if (!to_all) settle_mirror();
  // The mirror begins where all four planes are alike: blank, as a clear
  // leaves them.
  bool blank = !chain_open_ &&
               std::all_of(dirty_end_.begin(), dirty_end_.end(), [](uint32_t e) { return e == 0; });
  if (to_all && (mirrored_ || blank)) {
    mirrored_ = true;
    direct_ = {window_begin_, window_size_, planes_[0], &direct_end_};
    direct_planes_ = 0x01;
  } else if (planar_writes_ && mask != 0) {
    int first = std::countr_zero(mask);
    int count = std::popcount(mask);
    if (mask >> first == (1 << count) - 1) {
      direct_ = {
          window_begin_, window_size_, planes_[first], &direct_end_, static_cast<uint32_t>(count),
          plane_size};
      direct_planes_ = mask;
    }
  } else if (chain_open_ && chain_4_writes_ && mask == 0x0F && window_size_ <= plane_size) {
    direct_ = {window_begin_, window_size_, chain_, &chain_end_};
  }
}

// The planes as they really are, for whatever reaches them one by one.
void Vga::settle_planes() const {
  settle_chain();
  settle_mirror();
}

// Plane 0's bytes into the other three, which it stood for.
void Vga::settle_mirror() const {
  if (!mirrored_) return;
  mirrored_ = false;
  take_direct_end();
  for (int p = 1; p < 4; ++p) {
    std::copy_n(planes_[0], dirty_end_[0], planes_[p]);
    dirty_end_[p] = std::max(dirty_end_[p], dirty_end_[0]);
  }
  direct_writes_as_decoded();
}

void Vga::take_direct_end() const {
  for (int p = 0; p < 4; ++p)
    if (direct_planes_ >> p & 1) dirty_end_[p] = std::max(dirty_end_[p], direct_end_);
  direct_end_ = 0;
  direct_planes_ = 0;
}

void Vga::set_attribute_register(int index, uint8_t value) {
  index %= attribute_count;
  attribute_[index] = index < 16 ? value & 0x3F : value;
}

void Vga::write_dac(uint8_t first, std::span<const Rgb6> colours) {
  dac_write_index_ = first;
  for (Rgb6 c : colours) set_dac(dac_write_index_++, c);
  dac_component_ = 0;
  dac_reading_ = false;
}

// The protect bit guards the horizontal and vertical timing; the line
// compare's bit 8 in the overflow register stays writable (IBM VGA register
// reference, CRTC 11h).
void Vga::set_crtc_register(int index, uint8_t value) {
  index %= crtc_count;
  if (index <= 0x07 && crtc_[0x11] & 0x80) {
    if (index == 0x07) crtc_[0x07] = static_cast<uint8_t>((crtc_[0x07] & ~0x10) | (value & 0x10));
    return;
  }
  bool changed = crtc_[index] != value;
  crtc_[index] = value;
  if (index >= 0x0A && index <= 0x0F) ++text_version_;  // cursor or display start
  if (changed && geometry_registers >> index & 1) measure();
}

uint16_t Vga::start_address() const {
  return static_cast<uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]);
}

void Vga::set_start_address(uint16_t address) {
  set_crtc_register(0x0C, static_cast<uint8_t>(address >> 8));
  set_crtc_register(0x0D, static_cast<uint8_t>(address));
}

void Vga::set_cursor_location(uint16_t location) {
  set_crtc_register(0x0E, static_cast<uint8_t>(location >> 8));
  set_crtc_register(0x0F, static_cast<uint8_t>(location));
}

// Opening the view copies in the chained bytes the planes already hold.
void Vga::open_chain() {
  settle_mirror();
  take_direct_end();
  chain_end_ = *std::max_element(dirty_end_.begin(), dirty_end_.end());
  for (uint32_t o = 0; o < chain_end_; ++o) chain_[o] = planes_[o & 3][o & ~3u];
  chain_open_ = true;
  direct_writes_as_decoded();
}

// The view's bytes to the planes, leaving it zero and closed. Const, as it
// changes no byte the VGA shows: only where it is kept.
void Vga::settle_chain() const {
  if (!chain_open_) return;
  for (uint32_t o = 0; o < chain_end_; ++o) planes_[o & 3][o & ~3u] = chain_[o];
  std::fill(chain_, chain_ + chain_end_, uint8_t{0});
  for (uint32_t& end : dirty_end_) end = std::max(end, chain_end_);
  chain_end_ = 0;
  chain_open_ = false;
  direct_writes_as_decoded();
}

void Vga::clear_memory() {
  std::fill(chain_, chain_ + chain_end_, uint8_t{0});
  chain_end_ = 0;
  chain_open_ = false;
  take_direct_end();  // the planar extent taken in as well
  for (int p = 0; p < 4; ++p) std::fill(planes_[p], planes_[p] + dirty_end_[p], uint8_t{0});
  dirty_end_ = {};
  mirrored_ = false;  // all blank: alike again
  direct_writes_as_decoded();
  cells_blank_ = true;
  ++text_version_;
}

std::vector<TextCell>& Vga::cells() const {
  if (!cells_blank_) return cells_;
  cells_blank_ = false;
  if (cells_.empty()) {
    cells_.resize(cell_count);  // each made blank
    return cells_;
  }
  // The blank cell copied in doubling blocks: a few block copies instead of
  // a store for each of the pages' cells.
  cells_[0] = TextCell{};
  for (size_t done = 1; done < cells_.size(); done *= 2)
    std::copy_n(cells_.begin(), std::min(done, cells_.size() - done), cells_.begin() + done);
  return cells_;
}

// In text mode a character is the even byte of plane 0 and its attribute the
// odd byte of plane 1, as odd/even addressing stores them; they are kept as
// cells, which the renderer and the terminal mirror read.
TextCell* Vga::cell_of(int plane, uint32_t offset) {
  return const_cast<TextCell*>(std::as_const(*this).cell_of(plane, offset));
}

const TextCell* Vga::cell_of(int plane, uint32_t offset) const {
  if (geometry_.layout != Layout::text || plane > 1 || (offset & 1) != static_cast<uint32_t>(plane))
    return nullptr;
  uint32_t index = offset >> 1;
  return index < cell_count ? &cells()[index] : nullptr;
}

uint8_t Vga::plane_byte(int plane, uint16_t offset) const {
  plane &= 3;
  if (const TextCell* cell = cell_of(plane, offset))
    return plane ? cell->attribute : cell->character;
  if (chain_open_ && (offset & 3) == 0) return chain_[offset | plane];
  return planes_[mirrored_ ? 0 : plane][offset];
}

void Vga::store(int plane, uint32_t offset, uint8_t value) {
  settle_planes();
  if (TextCell* cell = cell_of(plane, offset)) {
    (plane ? cell->attribute : cell->character) = value;
    ++text_version_;
  } else {
    planes_[plane][offset] = value;
    if (offset >= dirty_end_[plane]) dirty_end_[plane] = offset + 1;
  }
}

void Vga::write_slow(uint32_t linear, uint8_t value) {
  uint32_t offset = linear - window_begin_;
  if (offset >= window_size_) return;
  offset &= plane_size - 1;
  uint8_t mask = sequencer_[map_mask_index];
  switch (write_addressing_) {
    case Addressing::chain_4: {
      int plane = static_cast<int>(offset & 3);
      if (mask & (1 << plane)) store(plane, offset & ~3u, value);
      return;
    }
    case Addressing::odd_even: {
      int plane = static_cast<int>(offset & 1);
      if (mask & (1 << plane)) store(plane, offset, value);
      return;
    }
    case Addressing::sequential:
      for (int p = 0; p < 4; ++p)
        if (mask & (1 << p)) store(p, offset, value);
      return;
  }
}

// Outside the window nothing answers: the bus reads FFh.
uint8_t Vga::read(uint32_t linear) {
  uint32_t offset = linear - window_begin_;
  if (offset >= window_size_) return 0xFF;
  offset &= plane_size - 1;
  int selected = graphics_[read_map_index] & 3;
  if (read_addressing_ == Addressing::chain_4)
    return plane_byte(static_cast<int>(offset & 3), static_cast<uint16_t>(offset & ~3u));
  int plane = read_addressing_ == Addressing::odd_even
                  ? (selected & 2) | static_cast<int>(offset & 1)
                  : selected;
  return plane_byte(plane, static_cast<uint16_t>(offset));
}

Picos Vga::frame_period() const {
  return scan_line * static_cast<Picos>(geometry_.lines_per_frame);
}

Vga::Phase Vga::phase_at(Picos t) const {
  Picos frame = t / frame_period();
  return {(frame / 16) % 2 == 0, (frame / 8) % 2 == 0};
}

uint8_t Vga::status() const {
  const Geometry& g = geometry_;
  Picos in_frame = clock_.now() % frame_period();
  auto line = static_cast<int>(in_frame / scan_line);
  bool retrace = line >= g.retrace_start && line < g.retrace_start + g.retrace_lines;
  bool blank = line >= g.displayed_lines || in_frame % scan_line >= displayed_part;
  return static_cast<uint8_t>((retrace ? 0x08 : 0) | (blank ? 0x01 : 0));
}

uint8_t Vga::in(uint16_t port) {
  switch (port & 0x3FF) {
    case 0x3C0:
      return static_cast<uint8_t>(attribute_index_ | 0x20);
    case 0x3C1:
      return attribute_[attribute_index_ % attribute_count];
    case 0x3C4:
      return sequencer_index_;
    case 0x3C5:
      return sequencer_index_ < sequencer_count ? sequencer_[sequencer_index_] : 0xFF;
    case 0x3C6:
      return pel_mask_;
    case 0x3C7:
      return dac_reading_ ? 0x03 : 0x00;
    case 0x3C8:
      return dac_write_index_;
    case 0x3C9: {
      Rgb6 c = dac_[dac_read_index_];
      uint8_t v = dac_component_ == 0 ? c.red : dac_component_ == 1 ? c.green : c.blue;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case 0x3CC:
      return misc_output_;
    case 0x3CE:
      return graphics_index_;
    case 0x3CF:
      return graphics_index_ < graphics_count ? graphics_[graphics_index_] : 0xFF;
    case 0x3D4:
      return crtc_index_;
    case 0x3D5:
      return crtc_index_ < crtc_count ? crtc_[crtc_index_] : 0xFF;
    case 0x3DA:
      attribute_data_next_ = false;
      return status();
    default:
      return 0xFF;
  }
}

void Vga::out(uint16_t port, uint8_t value) {
  switch (port & 0x3FF) {
    case 0x3C0:
      if (attribute_data_next_) {
        set_attribute_register(attribute_index_, value);
      } else {
        attribute_index_ = value & 0x1F;
      }
      attribute_data_next_ = !attribute_data_next_;
      break;
    case 0x3C2:
      misc_output_ = value;
      break;
    case 0x3C4:
      sequencer_index_ = value;
      break;
    case 0x3C5:
      if (sequencer_index_ < sequencer_count) set_sequencer_register(sequencer_index_, value);
      break;
    case 0x3C6:
      pel_mask_ = value;
      break;
    case 0x3C7:
      dac_read_index_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      break;
    case 0x3C8:
      dac_write_index_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      break;
    case 0x3C9: {
      auto v = static_cast<uint8_t>(value & 0x3F);
      uint8_t& component = dac_component_ == 0   ? dac_latch_.red
                           : dac_component_ == 1 ? dac_latch_.green
                                                 : dac_latch_.blue;
      component = v;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        dac_[dac_write_index_++] = dac_latch_;
      }
      break;
    }
    case 0x3CE:
      graphics_index_ = value;
      break;
    case 0x3CF:
      if (graphics_index_ < graphics_count) set_graphics_register(graphics_index_, value);
      break;
    case 0x3D4:
      crtc_index_ = value;
      break;
    case 0x3D5:
      if (crtc_index_ < crtc_count) set_crtc_register(crtc_index_, value);
      break;
    default:
      break;
  }
}

std::span<const TextCell> Vga::text_cells() const {
  size_t count = static_cast<size_t>(geometry_.columns) * static_cast<size_t>(geometry_.rows);
  size_t start = std::min<size_t>(start_address(), cell_count - count);
  return {cells().data() + start, count};
}

CursorPosition Vga::cursor() const {
  int columns = geometry_.columns;
  auto location = static_cast<uint16_t>((crtc_[0x0E] << 8 | crtc_[0x0F]) - start_address());
  CursorPosition c{location / columns, location % columns, true};
  c.visible = !graphics_mode() && !(crtc_[0x0A] & 0x20) && c.row < geometry_.rows;
  return c;
}

void Vga::load_font(const uint8_t* glyphs) {
  settle_planes();
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < 16; ++r) planes_[2][c * 32 + r] = glyphs[c * 16 + r];
  dirty_end_[2] = std::max<uint32_t>(dirty_end_[2], 256 * 32);
}

}  // namespace pc
