#pragma once
// libchafa and the few GLib functions used with it, loaded on first use (see
// library_loader.h).

#include <chafa.h>

namespace pc::linux_host {

// The chafa functions the host code calls, without their chafa_ prefix.
// clang-format off
#define PC_HOST_CHAFA_FUNCTIONS(F) \
  F(canvas_config_new) F(canvas_config_unref) F(canvas_config_set_geometry) \
  F(canvas_config_set_cell_geometry) F(canvas_config_set_pixel_mode) \
  F(canvas_config_set_canvas_mode) F(canvas_config_set_symbol_map) \
  F(canvas_config_set_preprocessing_enabled) F(canvas_config_set_optimizations) \
  F(symbol_map_new) F(symbol_map_unref) F(symbol_map_add_by_tags) \
  F(canvas_new) F(canvas_unref) F(canvas_draw_all_pixels) F(canvas_print) \
  F(term_db_get_default) F(term_db_get_fallback_info) F(term_info_unref)
// clang-format on
// The GLib functions, without their g_ prefix; GLib comes with libchafa.
#define PC_HOST_GLIB_FUNCTIONS(F) F(string_free)

struct ChafaLibrary {
#define PC_HOST_CHAFA_POINTER(name) decltype(&chafa_##name) name;
  PC_HOST_CHAFA_FUNCTIONS(PC_HOST_CHAFA_POINTER)
#undef PC_HOST_CHAFA_POINTER
#define PC_HOST_GLIB_POINTER(name) decltype(&g_##name) name;
  PC_HOST_GLIB_FUNCTIONS(PC_HOST_GLIB_POINTER)
#undef PC_HOST_GLIB_POINTER
};

// libchafa.so.0's functions, with GLib's, or null when it is not installed.
const ChafaLibrary* chafa_library();

}  // namespace pc::linux_host
