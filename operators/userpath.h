// User paths: procedures of path construction that the user-path
// operators (uappend, ufill, ustroke, the insideness tests) interpret.
//
// A user path is an array or packed array in one of two forms:
//   ordinary:  numbers and the operators ucache, setbbox, moveto, rmoveto,
//              lineto, rlineto, curveto, rcurveto, arc, arcn, arct and
//              closepath, as executable names or as the operators
//              themselves (bind makes them so); each operator preceded by
//              exactly its operands;
//   encoded:   two elements, a number array (an array of numbers or an
//              encoded number string) holding the operands and a string of
//              operator codes: 0 setbbox, 1 moveto, 2 rmoveto, 3 lineto,
//              4 rlineto, 5 curveto, 6 rcurveto, 7 arc, 8 arcn, 9 arct,
//              10 closepath, 11 ucache; a byte of 32 or more repeats the
//              code after it (byte - 32) times.
// Either form starts with an optional ucache and then setbbox; the
// operators keep their standard meanings whatever the dictionary stack
// holds.
#pragma once

#include "interp/ref.h"

struct kr_state;
struct matrix;

// Appends the user path to the state's current path.  "typecheck" for a
// malformed path (an unknown element or code, operands missing or left
// over, no setbbox first), "invalidaccess" for an array or string without
// read access, "rangecheck" for a point outside the setbbox box and the
// failures of path construction.  On failure the path is as it was.
int userpath_append(const ref* up, kr_state* st);

// True when r is an array of six numbers with read access: the matrix
// operand of ustroke and inustroke (no user path has that shape).
bool userpath_is_matrix(const ref* r);
// The matrix of such an operand.
int userpath_matrix(const ref* r, matrix* out);

// The operator ref of a user-path operator code (0 .. 11), for upath.
int userpath_operator(int code, ref* out);
