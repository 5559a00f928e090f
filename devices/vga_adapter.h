// The emulated 16-colour graphics adapter: an EGA/VGA card with its four
// planes of video memory, the sequencer's map mask, the graphics
// controller's registers and latches, the attribute palette, and the few
// video BIOS services the screen devices use (get and set the mode).
//
// There is one adapter, as a PC has one screen: `vga_screen()`.  Its kind
// (VGA by default) decides which modes the BIOS accepts, and so what the
// BGI layer detects; `vga_set_kind` chooses another for testing and for
// users who want the classic sizes.  Everything drawn on a screen device
// ends here, whether a display shows it or not; the window and the PNG
// writer read the planes through `vga_scan_line`.
//
// Video memory is addressed as on the card: byte offset `off` of the
// segment at 0xA000 holds, in each plane, eight pixels of one scan line,
// the most significant bit leftmost.  A graphics mode of width w has w / 8
// bytes per line; line y starts at offset y * (w / 8).  Larger user modes
// (800 x 600 and up) address their memory linearly, without the banks a
// real card would switch.
//
// Reads and writes follow the card's rules for the modes in use:
//   read   loads all four latches from the byte; read mode 0 returns the
//          plane chosen by read map select, read mode 1 the colour-compare
//          result (1 where every plane not masked by colour don't care
//          matches colour compare)
//   write  mode 0: the value is rotated right by the rotate count; planes
//          enabled in enable set/reset take 0x00 or 0xFF from set/reset;
//          the function combines it with the latch (replace, AND, OR,
//          XOR); bits outside the bit mask keep the latch; only the planes
//          of the map mask are stored
//          mode 1: the latches are stored (map mask planes)
//          mode 2: plane i takes bit i of the value spread over the byte,
//          then function, bit mask and map mask as in mode 0
//          mode 3: the rotated value ANDed with the bit mask is the mask;
//          every plane takes set/reset, then the function
// The block routines at the end run the same rules over runs of bytes with
// the register state hoisted out of the loop: they are what the devices'
// inner loops call, and what makes a screen fill cost about a memset.
#pragma once

#include <cstdint>

// Adapter kinds, in the order their names are listed.
enum vga_kind : int {
  vga_kind_vga,     // VGA: modes 0x06, 0x0D, 0x0E, 0x10, 0x11, 0x12 and the larger 16-colour modes
  vga_kind_ega,     // EGA with 256 KiB: 0x06, 0x0D, 0x0E, 0x10
  vga_kind_ega64,   // EGA with 64 KiB: 0x06, 0x0D, 0x0E
  vga_kind_mcga,    // MCGA: 0x06, 0x11
  vga_kind_cga,     // CGA: 0x06
  vga_kind_att400,  // AT&T 6300: 0x06 and its 640 x 400 mode 0x40
  vga_kind_herc,    // Hercules: its 720 x 348 page (pseudo mode 0x7F)
  vga_kind_none,    // no graphics adapter: text only
  vga_kind_count
};

// The name of a kind ("vga", "ega", ...), or null; the kind of a name, or -1.
const char* vga_kind_name(int kind);
int vga_kind_of(const char* name);

// Graphics-controller register numbers (port 0x3CE index).
enum : uint8_t {
  gc_set_reset = 0,
  gc_enable_set_reset = 1,
  gc_color_compare = 2,
  gc_data_rotate = 3,  // bits 0-2 rotate count, bits 3-4 function
  gc_read_map = 4,
  gc_mode = 5,  // bits 0-1 write mode, bit 3 read mode
  gc_misc = 6,
  gc_color_dont_care = 7,
  gc_bit_mask = 8,
};
// Function select values of the data rotate register.
enum : uint8_t { gc_replace = 0x00, gc_and = 0x08, gc_or = 0x10, gc_xor = 0x18 };
// Sequencer register 2.
constexpr uint8_t seq_map_mask = 2;
// Ports.
constexpr uint16_t port_seq_index = 0x3C4, port_seq_data = 0x3C5, port_gc_index = 0x3CE, port_gc_data = 0x3CF;

constexpr uint32_t vga_plane_bytes = 256 * 1024;
constexpr int vga_text_mode = 0x03;

struct vga_adapter {
  int kind;
  // The mode: its number, whether it draws pixels, its size.
  int mode;
  bool graphics;
  int width, height;
  uint16_t bytes_per_line;
  int colors;  // 16, or 2 for the two-colour modes
  // Sequencer and graphics controller.
  uint8_t seq_index;
  uint8_t map_mask;
  uint8_t gc_index;
  uint8_t gc[9];
  uint8_t latch[4];
  // Attribute palette: the 6-bit rgbRGB colour of each of the 16 indexes.
  uint8_t palette[16];
  // The byte range written since the view last took it (lo > hi: none),
  // and a count of every change, so a view can tell whether it is behind.
  uint32_t dirty_lo, dirty_hi;
  uint32_t changes;
  uint8_t* plane[4];
};

// The one adapter (kind VGA, text mode, until changed).
vga_adapter* vga_screen();
// Back to power-on: text mode, registers cleared, memory zero; the kind is kept.
void vga_reset(vga_adapter* a);
// Chooses the kind (and resets the adapter).
void vga_set_kind(vga_adapter* a, int kind);

// Called with every port output when set (tests watch the set-up).
extern void (*vga_out_hook)(uint16_t port, uint8_t value);

// Port output, as `out dx, al` and `out dx, ax` (index in the low byte,
// data in the high byte).
void vga_out(vga_adapter* a, uint16_t port, uint8_t value);
void vga_outw(vga_adapter* a, uint16_t port, uint16_t value);
inline void vga_gc(vga_adapter* a, uint8_t reg, uint8_t value) {
  vga_outw(a, port_gc_index, static_cast<uint16_t>(reg | value << 8));
}
inline void vga_map_mask(vga_adapter* a, uint8_t mask) {
  vga_outw(a, port_seq_index, static_cast<uint16_t>(seq_map_mask | mask << 8));
}

// One byte of video memory, by the rules above.
uint8_t vga_read(vga_adapter* a, uint32_t off);
void vga_write(vga_adapter* a, uint32_t off, uint8_t value);

// BIOS video service 0x00 (set mode; bit 7 keeps the memory) and 0x0F
// (current mode).  A mode the kind lacks leaves everything as it was and
// returns false.  Setting a mode loads the default palette and registers.
bool vga_bios_set_mode(vga_adapter* a, int mode);
int vga_bios_get_mode(const vga_adapter* a);
// The size and colours of a mode on this kind; false when it has none.
bool vga_mode_info(int kind, int mode, int* width, int* height, int* colors);

// The colour index of each pixel of line y in the current mode (width
// bytes, 0..15): the four planes' bits read as a nibble.  For views.
void vga_scan_line(const vga_adapter* a, int y, uint8_t* out);
// The 8-bit red, green, blue of a palette colour as shown.
void vga_palette_rgb(const vga_adapter* a, int index, uint8_t rgb[3]);
// The rows [*top, *bottom) changed since the last call; false when none.
bool vga_take_dirty(vga_adapter* a, int* top, int* bottom);

// Block transfers in the current register state; each byte is read first
// (loading the latches) and then written, as the devices' loops do.
struct vga_block {
  uint32_t dest;         // offset of the first byte
  uint16_t dest_stride;  // bytes from one row to the next
  const uint8_t* src;    // source bytes (copies)
  uint16_t src_stride;
  uint16_t rows;
  uint16_t bytes;        // bytes per row
  uint8_t shift;         // copies: the source is shifted left by this many bits
  uint8_t wide;          // copies: the byte takes bits from src[1] too
  uint8_t invert;        // copies: XORed into every source byte
  uint8_t fill;          // fills: the value written
};
// Fills: `bytes` bytes of every row with `fill`.
void vga_fill_block(vga_adapter* a, const vga_block* b);
// Copies one column: per row the byte is (src[0] << shift | src[1] >> (8 -
// shift)) ^ invert, src[1] read only when `wide` is set.
void vga_copy_column(vga_adapter* a, const vga_block* b);
