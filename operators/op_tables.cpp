// The operator tables in registration order.  The order fixes every
// operator's index (add is 1, strokepath 246), which packed arrays store and
// which names an operator in messages.  Each module defines its table
// op_defs_<module> at the end of its own file.
#include "interp/opdef.h"

// The bounds are left open because each table's length is known only in its own module, so sizeof
// cannot be used on these names. A reader has to stop at the entry whose name is null. That entry
// may still carry an init function, as type_init does in op_defs_type.
extern const op_def op_defs_arith[];
extern const op_def op_defs_array[];
extern const op_def op_defs_control[];
extern const op_def op_defs_dict[];
extern const op_def op_defs_file[];
extern const op_def op_defs_fileio[];
extern const op_def op_defs_generic[];
extern const op_def op_defs_math[];
extern const op_def op_defs_misc[];
extern const op_def op_defs_packed[];
extern const op_def op_defs_relational[];
extern const op_def op_defs_stack[];
extern const op_def op_defs_string[];
extern const op_def op_defs_type[];
extern const op_def op_defs_vm[];
extern const op_def op_defs_show[];
extern const op_def op_defs_color[];
extern const op_def op_defs_device[];
extern const op_def op_defs_font[];
extern const op_def op_defs_compfont[];
extern const op_def op_defs_buildfont[];
extern const op_def op_defs_gstate[];
extern const op_def op_defs_halftone[];
extern const op_def op_defs_matrix[];
extern const op_def op_defs_paint[];
extern const op_def op_defs_path[];
extern const op_def op_defs_pathquery[];
extern const op_def op_defs_screen[];
extern const op_def op_defs_fontfile[];
extern const op_def op_defs_rect[];
extern const op_def op_defs_show2[];
extern const op_def op_defs_level2[];
extern const op_def op_defs_pagedevice[];
extern const op_def op_defs_filter[];
extern const op_def op_defs_color2[];
extern const op_def op_defs_color2_params[];
extern const op_def op_defs_userpath[];
extern const op_def op_defs_inside[];
// Holds no named operator, just the terminator with type42_init, which enters the key names that
// build_type42 looks up.
extern const op_def op_defs_type42[];

// A new table belongs at the end. One placed earlier, or an operator added to an earlier table,
// shifts all later indices: a tenth operator in op_defs_stack would move those of op_defs_string
// and beyond up by one.
const op_def* const op_def_tables[] = {
    op_defs_arith,
    op_defs_array,
    op_defs_control,
    op_defs_dict,
    op_defs_file,
    op_defs_fileio,
    op_defs_generic,
    op_defs_math,
    op_defs_misc,
    op_defs_packed,
    op_defs_relational,
    op_defs_stack,
    op_defs_string,
    op_defs_type,
    op_defs_vm,
    op_defs_show,
    op_defs_color,
    op_defs_device,
    op_defs_font,
    op_defs_compfont,
    op_defs_buildfont,
    op_defs_gstate,
    op_defs_halftone,
    op_defs_matrix,
    op_defs_paint,
    op_defs_path,
    op_defs_pathquery,
    op_defs_screen,
    op_defs_fontfile,
    op_defs_rect,
    op_defs_show2,
    op_defs_level2,
    op_defs_pagedevice,
    op_defs_filter,
    op_defs_color2,
    op_defs_color2_params,
    op_defs_userpath,
    op_defs_inside,
    op_defs_type42,
};
// Counts tables, not operators: 39 pointers of 8 bytes give 312 / 8 = 39. It follows the array
// when a table is added.
const int op_def_table_count = sizeof op_def_tables / sizeof op_def_tables[0];
