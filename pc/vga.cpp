#include "pc/vga.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace pc {
namespace {

using Layout = Vga::Layout;

//                                   mode  layout          w    h   row  col row lines
constexpr std::array<Vga::Geometry, 6> geometries{{
    {0x03, Layout::text, 720, 400, 160, 80, 25, 449},
    {0x0D, Layout::planar, 320, 200, 40, 40, 25, 449},
    {0x0E, Layout::planar, 640, 200, 80, 80, 25, 449},
    {0x10, Layout::planar, 640, 350, 80, 80, 25, 449},
    {0x12, Layout::planar, 640, 480, 80, 80, 30, 525},
    {0x13, Layout::chained, 320, 200, 320, 40, 25, 449},
}};

// One scan line at the 31.47 kHz line rate of every VGA mode, and the part of
// it that is displayed (640 dots at 25.175 MHz).
constexpr Picos scan_line = 31'778'000;
constexpr Picos displayed_part = 25'422'000;

constexpr uint8_t scale(uint8_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// A plane byte's eight pixels, leftmost first, one to a byte in memory
// order: the bits of the four planes then combine into eight 4-bit pixel
// values, stored at once.
constexpr std::array<uint64_t, 256> spread_bits = [] {
  constexpr bool little = std::endian::native == std::endian::little;
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k)
      if (b & (0x80 >> k)) t[b] |= uint64_t{1} << (little ? 8 * k : 56 - 8 * k);
  return t;
}();

}  // namespace

const Vga::Geometry* Vga::geometry_of(uint8_t mode) {
  for (const Geometry& g : geometries)
    if (g.mode == mode) return &g;
  return nullptr;
}

Vga::Vga(Clock& clock) : clock_(clock), geometry_(geometry_of(3)) {
  for (int p = 0; p < 4; ++p) planes_[p] = memory_.data() + p * plane_size;
  sequencer_[map_mask_index] = 0x0F;
  attribute_[0x12] = 0x0F;  // colour plane enable
  decode_memory();
}

void Vga::attach(PortBus& bus) {
  constexpr std::array<uint16_t, 15> ports{0x3C0, 0x3C1, 0x3C2, 0x3C4, 0x3C5, 0x3C6, 0x3C7, 0x3C8,
                                           0x3C9, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3DA};
  for (uint16_t port : ports) bus.map(port, this);
}

bool Vga::program_mode(uint8_t mode) {
  const Geometry* g = geometry_of(mode);
  if (!g) return false;
  geometry_ = g;
  layout_ = g->layout;
  decode_memory();
  ++text_version_;
  return true;
}

void Vga::load_registers(const Registers& r) {
  misc_output_ = r.misc_output;
  for (int i = 0; i < sequencer_count; ++i) set_sequencer_register(i, r.sequencer[i]);
  for (int i = 0; i < crtc_count; ++i) crtc_[i] = r.crtc[i];
  for (int i = 0; i < graphics_count; ++i) set_graphics_register(i, r.graphics[i]);
  for (int i = 0; i < attribute_count; ++i) set_attribute_register(i, r.attribute[i]);
  ++text_version_;
}

void Vga::set_map_mask(uint8_t mask) {
  set_sequencer_register(map_mask_index, mask);
}

void Vga::set_sequencer_register(int index, uint8_t value) {
  if (index == map_mask_index) value &= 0x0F;
  sequencer_[index] = value;
  if (index == map_mask_index || index == memory_mode_index) decode_memory();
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
  planar_writes_ = layout_ != Layout::text && write_addressing_ == Addressing::sequential &&
                   window_size_ <= plane_size;
  written_count_ = 0;
  if (!planar_writes_) return;
  for (int p = 0; p < 4; ++p)
    if (sequencer_[map_mask_index] & (1 << p)) written_[written_count_++] = planes_[p];
}

void Vga::set_attribute_register(int index, uint8_t value) {
  index %= attribute_count;
  attribute_[index] = index < 16 ? value & 0x3F : value;
}

void Vga::set_crtc_register(int index, uint8_t value) {
  index %= crtc_count;
  crtc_[index] = value;
  if (index >= 0x0A && index <= 0x0F) ++text_version_;  // cursor or display start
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

void Vga::set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  set_crtc_register(0x0A, start_line);
  set_crtc_register(0x0B, end_line);
}

void Vga::clear_memory() {
  std::fill(memory_.begin(), memory_.end(), uint8_t{0});
  std::fill(cells_.begin(), cells_.end(), TextCell{});
  ++text_version_;
}

// In text mode a character is the even byte of plane 0 and its attribute the
// odd byte of plane 1, as odd/even addressing stores them; they are kept as
// cells, which the renderer and the terminal mirror read.
TextCell* Vga::cell_of(int plane, uint32_t offset) {
  return const_cast<TextCell*>(std::as_const(*this).cell_of(plane, offset));
}

const TextCell* Vga::cell_of(int plane, uint32_t offset) const {
  if (layout_ != Layout::text || plane > 1 || (offset & 1) != static_cast<uint32_t>(plane))
    return nullptr;
  uint32_t index = offset >> 1;
  return index < cells_.size() ? &cells_[index] : nullptr;
}

uint8_t Vga::plane_byte(int plane, uint16_t offset) const {
  plane &= 3;
  if (const TextCell* cell = cell_of(plane, offset))
    return plane ? cell->attribute : cell->character;
  return planes_[plane][offset];
}

void Vga::store(int plane, uint32_t offset, uint8_t value) {
  if (TextCell* cell = cell_of(plane, offset)) {
    (plane ? cell->attribute : cell->character) = value;
    ++text_version_;
  } else {
    planes_[plane][offset] = value;
  }
}

void Vga::write_slow(uint32_t linear, uint8_t value) {
  uint32_t offset = linear - window_begin_;
  if (offset >= window_size_) return;
  offset &= plane_size - 1;
  uint8_t mask = sequencer_[map_mask_index];
  switch (write_addressing_) {
    case Addressing::chain_4:
    case Addressing::odd_even: {
      int plane = static_cast<int>(offset & (write_addressing_ == Addressing::chain_4 ? 3 : 1));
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
  int plane = read_addressing_ == Addressing::chain_4 ? static_cast<int>(offset & 3)
              : read_addressing_ == Addressing::odd_even
                  ? (selected & 2) | static_cast<int>(offset & 1)
                  : selected;
  return plane_byte(plane, static_cast<uint16_t>(offset));
}

uint8_t Vga::status() const {
  int active = graphics_mode() && geometry_->height <= 200 ? 2 * geometry_->height
               : graphics_mode()                           ? geometry_->height
                                                           : 400;
  Picos frame = scan_line * static_cast<Picos>(geometry_->lines_per_frame);
  Picos in_frame = clock_.now() % frame;
  auto line = static_cast<int>(in_frame / scan_line);
  bool retrace = line >= active + 10 && line < active + 12;
  bool blank = line >= active || in_frame % scan_line >= displayed_part;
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
  size_t count = static_cast<size_t>(geometry_->columns) * static_cast<size_t>(geometry_->rows);
  size_t start = std::min<size_t>(start_address(), cells_.size() - count);
  return {cells_.data() + start, count};
}

CursorPosition Vga::cursor() const {
  int columns = geometry_->columns;
  auto location = static_cast<uint16_t>((crtc_[0x0E] << 8 | crtc_[0x0F]) - start_address());
  CursorPosition c{location / columns, location % columns, true};
  c.visible = !graphics_mode() && !(crtc_[0x0A] & 0x20) && c.row < geometry_->rows;
  return c;
}

// The DAC register that each 4-bit pixel value shows: through the colour
// plane enable, the palette register, and the colour select bits (bits 4-5
// from it too when the attribute mode control's P5-4 select is set).
std::array<uint8_t, 16> Vga::dac_indices() const {
  std::array<uint8_t, 16> index{};
  uint8_t planes = attribute_[0x12] & 0x0F;
  uint8_t mode_control = attribute_[0x10];
  uint8_t colour_select = attribute_[0x14];
  for (int p = 0; p < 16; ++p) {
    uint8_t v = attribute_[p & planes];
    uint8_t i = mode_control & 0x80 ? static_cast<uint8_t>((v & 0x0F) | (colour_select & 0x03) << 4)
                                    : static_cast<uint8_t>(v & 0x3F);
    index[p] = static_cast<uint8_t>((i | (colour_select & 0x0C) << 4) & pel_mask_);
  }
  return index;
}

std::array<Rgb8, 16> Vga::attribute_colours() const {
  std::array<Rgb8, 16> colours;
  std::array<uint8_t, 16> index = dac_indices();
  for (int p = 0; p < 16; ++p) {
    Rgb6 c = dac_[index[p]];
    colours[p] = {scale(c.red), scale(c.green), scale(c.blue)};
  }
  return colours;
}

void Vga::load_font(const uint8_t* glyphs) {
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < 16; ++r) planes_[2][c * 32 + r] = glyphs[c * 16 + r];
}

// Each cell is 9 dots wide and 16 lines high. The attribute's low nibble is
// the foreground, bits 4-6 the background and bit 7 blink (attribute mode
// control bit 3; without it bit 7 is the background's intensity). With line
// graphics (bit 2) characters C0h-DFh repeat their 8th column into the 9th;
// every other 9th column is background. The cursor fills its scan lines
// (CRTC 0Ah-0Bh) of the cell at its location in the foreground colour.
Frame Vga::render_text(Phase phase) const {
  constexpr int cell_width = 9, cell_height = 16;
  Frame f;
  int columns = geometry_->columns, rows = geometry_->rows;
  f.width = columns * cell_width;
  f.height = rows * cell_height;
  f.pixel_aspect = (4.0 / 3.0) / (static_cast<double>(f.width) / f.height);
  f.index.resize(static_cast<size_t>(f.width) * f.height);
  // The attribute's colour numbers are the frame's indices.
  std::array<Rgb8, 16> colours = attribute_colours();
  std::copy(colours.begin(), colours.end(), f.palette.begin());
  f.colours = 16;

  uint8_t mode_control = attribute_[0x10];
  bool blink = mode_control & 0x08;
  bool line_graphics = mode_control & 0x04;
  CursorPosition cursor = this->cursor();
  int cursor_start = crtc_[0x0A] & 0x1F, cursor_end = crtc_[0x0B] & 0x1F;
  bool cursor_on = phase.cursor_shown && cursor.visible && cursor_start <= cursor_end;
  std::span<const TextCell> cells = text_cells();

  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      TextCell cell = cells[static_cast<size_t>(row * columns + column)];
      auto fg = static_cast<uint8_t>(cell.attribute & 0x0F);
      auto bg = static_cast<uint8_t>(blink ? (cell.attribute >> 4) & 0x07 : cell.attribute >> 4);
      bool hidden = blink && (cell.attribute & 0x80) && !phase.blink_visible;
      bool ninth = line_graphics && cell.character >= 0xC0 && cell.character <= 0xDF;
      bool has_cursor = cursor_on && cursor.row == row && cursor.column == column;
      const uint8_t* glyph = planes_[2] + cell.character * 32;
      uint8_t* out = &f.index[f.offset(column * cell_width, row * cell_height)];
      for (int line = 0; line < cell_height; ++line, out += f.width) {
        uint16_t dots = hidden ? 0 : static_cast<uint16_t>(glyph[line] << 1);
        if (ninth) dots = static_cast<uint16_t>(dots | ((dots >> 1) & 1));
        if (has_cursor && line >= cursor_start && line <= cursor_end) dots = 0x1FF;
        for (int x = 0; x < cell_width; ++x) out[x] = dots & (0x100 >> x) ? fg : bg;
      }
    }
  }
  return f;
}

Frame Vga::render(Phase phase) const {
  if (!graphics_mode()) return render_text(phase);
  Frame f;
  f.width = geometry_->width;
  f.height = geometry_->height;
  f.pixel_aspect = (4.0 / 3.0) / (static_cast<double>(f.width) / f.height);
  f.index.resize(static_cast<size_t>(f.width) * f.height);
  uint8_t* out = f.index.data();

  // Mode 13h: each byte is a DAC register, through the PEL mask.
  if (layout_ == Layout::chained) {
    for (int i = 0; i < 256; ++i) {
      Rgb6 c = dac_[i & pel_mask_];
      f.palette[i] = {scale(c.red), scale(c.green), scale(c.blue)};
    }
    f.colours = 256;
    for (uint32_t a = 0; a < static_cast<uint32_t>(f.width * f.height); ++a)
      *out++ = planes_[a & 3][a];
    return f;
  }

  // Planar modes: the four planes' bits are the attribute colour number,
  // the frame's index.
  std::array<Rgb8, 16> colours = attribute_colours();
  std::copy(colours.begin(), colours.end(), f.palette.begin());
  f.colours = 16;
  uint16_t start = start_address();
  for (int y = 0; y < f.height; ++y) {
    auto row = static_cast<uint16_t>(start + y * geometry_->bytes_per_row);
    for (int xb = 0; xb < f.width / 8; ++xb, out += 8) {
      auto offset = static_cast<uint16_t>(row + xb);
      uint64_t pixels = spread_bits[planes_[0][offset]] | spread_bits[planes_[1][offset]] << 1 |
                        spread_bits[planes_[2][offset]] << 2 | spread_bits[planes_[3][offset]] << 3;
      std::memcpy(out, &pixels, 8);
    }
  }
  return f;
}

}  // namespace pc
