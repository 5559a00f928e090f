// Matrix operators: both forms of translate/scale/rotate, the operand
// checks in their documented order, results as plain reals, the transform
// family with and without a matrix, round trips, and matrices written into
// arrays under save and restore.
#include <cmath>
#include <vector>

#include "interp/alloc.h"
#include "interp/stacks.h"
#include "ops_fixture.h"

namespace {

struct text_case {
  std::string program;
  std::string expected;
};

class MatrixOps : public OpsTest {
 protected:
  // Every case starts from the identity CTM, whatever the device.
  template <size_t N>
  void check_from_identity(const text_case (&cases)[N]) {
    for (const text_case& c : cases)
      EXPECT_EQ(ps_eval("initgraphics [1 0 0 1 0 0] setmatrix " + c.program), c.expected) << c.program;
  }
};

const std::string n6 = "[null null null null null null]";
const std::string identity = "[1.0 0.0 0.0 1.0 0.0 0.0]";

TEST_F(MatrixOps, CurrentmatrixAndSetmatrix) {
  const text_case cases[] = {
      {"6 array currentmatrix", identity},
      {"[2 0 0 2 5 6] setmatrix 6 array currentmatrix", "[2.0 0.0 0.0 2.0 5.0 6.0]"},
      {"[1 0 0 1 7 8] .ro setmatrix 6 array currentmatrix", "[1.0 0.0 0.0 1.0 7.0 8.0]"},
      // setmatrix: type, then length, then access, then the elements.
      {"(abcdef) setmatrix", "typecheck: (abcdef)"},
      {"{1 0 0 1 0 0} .pack setmatrix", "typecheck: {1 0 0 1 0 0}"},
      {"[1 2 3] setmatrix", "rangecheck: [1 2 3]"},
      {"[1 2 3] .noaccess setmatrix", "rangecheck: [1 2 3]"},
      {"[1 0 0 1 0 0] .noaccess setmatrix", "invalidaccess: [1 0 0 1 0 0]"},
      {"[1 2 3 4 5 (a)] setmatrix", "typecheck: [1 2 3 4 5 (a)]"},
      {"setmatrix", "stackunderflow:"},
      // currentmatrix: type, then access, then length.
      {"{1 0 0 1 0 0} .pack currentmatrix", "typecheck: {1 0 0 1 0 0}"},
      {"5 array .ro currentmatrix", "invalidaccess: [null null null null null]"},
      {"5 array currentmatrix", "rangecheck: [null null null null null]"},
      {"6 array .ro currentmatrix", "invalidaccess: " + n6},
      {"currentmatrix", "stackunderflow:"},
  };
  check_from_identity(cases);
}

TEST_F(MatrixOps, TranslateScaleRotateOnTheCtmOrIntoAMatrix) {
  const text_case cases[] = {
      {"1 2 translate 6 array currentmatrix", "[1.0 0.0 0.0 1.0 1.0 2.0]"},
      {"2 2 scale 1 1 translate 6 array currentmatrix", "[2.0 0.0 0.0 2.0 2.0 2.0]"},
      {"5 6 translate 2 3 scale 6 array currentmatrix", "[2.0 0.0 0.0 3.0 5.0 6.0]"},
      // Quarter turns of the CTM are exact; a rotation matrix is not.
      {"90 rotate 6 array currentmatrix", "[0.0 1.0 -1.0 0.0 0.0 0.0]"},
      {"90 6 array rotate", "[-4.37114e-08 1.0 -1.0 -4.37114e-08 0.0 0.0]"},
      // The matrix form leaves the CTM alone.
      {"1 2 6 array translate 6 array currentmatrix", "[1.0 0.0 0.0 1.0 1.0 2.0] " + identity},
      {"2 3 6 array scale", "[2.0 0.0 0.0 3.0 0.0 0.0]"},
      // A top operand that is not a writable six-element array selects the
      // CTM form, whose number fetch then meets it.
      {"1 2 6 array .ro translate", "typecheck: 1 2 " + n6},
      {"1 2 5 array scale", "typecheck: 1 2 [null null null null null]"},
      {"1 2 3 translate 6 array currentmatrix", "1 [1.0 0.0 0.0 1.0 2.0 3.0]"},
      // Bad numbers below a writable matrix: the matrix is already the identity.
      {"(a) 2 6 array translate", "typecheck: (a) 2 " + identity},
      {"/x 6 array rotate", "typecheck: /x " + identity},
      {"(a) rotate", "typecheck: (a)"},
      {"1 translate", "stackunderflow: 1"},
      {"scale", "stackunderflow:"},
      {"rotate", "stackunderflow:"},
  };
  check_from_identity(cases);
}

TEST_F(MatrixOps, ConcatConcatmatrixInvertmatrix) {
  const text_case cases[] = {
      // concat premultiplies the CTM.
      {"[2 0 0 2 0 0] concat [1 0 0 1 3 4] concat 6 array currentmatrix", "[2.0 0.0 0.0 2.0 6.0 8.0]"},
      {"[1 2 3] concat", "rangecheck: [1 2 3]"},
      {"[1 0 0 1 0 /a] concat", "typecheck: [1 0 0 1 0 /a]"},
      {"[1 0 0 1 3 4] [2 0 0 2 0 0] 6 array concatmatrix", "[2.0 0.0 0.0 2.0 6.0 8.0]"},
      {"[0 1 -1 0 0 0] [1 2 3 4 5 6] 6 array concatmatrix", "[3.0 4.0 -1.0 -2.0 5.0 6.0]"},
      // The result may be one of the operands.
      {"/m [1 0 0 1 3 4] def m [2 0 0 2 0 0] m concatmatrix pop m", "[2.0 0.0 0.0 2.0 6.0 8.0]"},
      // m1, then m2, then m3 are checked.
      {"[1 0 0 1] (x) 6 array .ro concatmatrix", "rangecheck: [1 0 0 1] (x) " + n6},
      {"[1 0 0 1 0 0] (x) 6 array .ro concatmatrix", "typecheck: [1 0 0 1 0 0] (x) " + n6},
      {"[1 0 0 1 0 0] dup 6 array .ro concatmatrix", "invalidaccess: [1 0 0 1 0 0] [1 0 0 1 0 0] " + n6},
      {"[1 0 0 1 0 0] dup 5 concatmatrix", "typecheck: [1 0 0 1 0 0] [1 0 0 1 0 0] 5"},
      {"6 array 6 array concatmatrix", "stackunderflow: " + n6 + " " + n6},
      {"[2 0 0 4 10 20] 6 array invertmatrix", "[0.5 0.0 0.0 0.25 -5.0 -5.0]"},
      {"[0 1 -1 0 5 7] 6 array invertmatrix", "[0.0 -1.0 1.0 0.0 -7.0 5.0]"},
      // A singular matrix: undefinedresult, the result array left as the identity.
      {"[0 0 0 0 0 0] 6 array invertmatrix", "undefinedresult: [0 0 0 0 0 0] " + identity},
      {"[1 2 2 4 0 0] 6 array invertmatrix", "undefinedresult: [1 2 2 4 0 0] " + identity},
      {"[1 0 0 1 0 0] 6 array .ro invertmatrix", "invalidaccess: [1 0 0 1 0 0] " + n6},
      {"[1 0 0 1 0] 6 array .ro invertmatrix", "rangecheck: [1 0 0 1 0] " + n6},
      {"6 array invertmatrix", "stackunderflow: " + n6},
  };
  check_from_identity(cases);
}

TEST_F(MatrixOps, TransformFamily) {
  const text_case cases[] = {
      {"0 0 [1 0 0 1 10 20] transform", "10.0 20.0"},
      {"1 1 [2 0 0 3 10 20] dtransform", "2.0 3.0"},
      {"12 23 [2 0 0 3 10 20] itransform", "1.0 1.0"},
      {"2 3 [2 0 0 3 10 20] idtransform", "1.0 1.0"},
      // Integer operands come back as reals.
      {"1 2 transform", "1.0 2.0"},
      {"90 rotate 1 0 transform", "0.0 1.0"},
      {"10 20 translate 2 2 scale 1 1 transform", "12.0 22.0"},
      {"10 20 translate 2 2 scale 1 1 dtransform", "2.0 2.0"},
      {"10 20 translate 2 2 scale 12 22 itransform", "1.0 1.0"},
      {"10 20 translate 2 2 scale 2 2 idtransform", "1.0 1.0"},
      {"1 (a) transform", "typecheck: 1 (a)"},
      {"(a) 1 dtransform", "typecheck: (a) 1"},
      // A matrix over too few numbers is a typecheck: the shorter form's
      // operand count is there.
      {"1 [1 0 0 1 0 0] transform", "typecheck: 1 [1 0 0 1 0 0]"},
      {"1 2 {1 0 0 1 0 0} .pack transform", "typecheck: 1 2 {1 0 0 1 0 0}"},
      {"1 2 [1 0 0 1 0] itransform", "rangecheck: 1 2 [1 0 0 1 0]"},
      {"1 2 [1 0 0 1 0 0] .noaccess idtransform", "invalidaccess: 1 2 [1 0 0 1 0 0]"},
      {"1 2 [0 0 0 0 0 0] itransform", "undefinedresult: 1 2 [0 0 0 0 0 0]"},
      {"1 2 [1 2 2 4 0 0] idtransform", "undefinedresult: 1 2 [1 2 2 4 0 0]"},
      // A singular CTM fails every time (nothing is cached).
      {"[0 0 0 0 0 0] setmatrix 1 2 itransform", "undefinedresult: 1 2"},
      {"[0 0 0 0 0 0] setmatrix 1 2 idtransform", "undefinedresult: 1 2"},
      {"[0 0 0 0 0 0] setmatrix 1 2 idtransform", "undefinedresult: 1 2"},
      {"transform", "stackunderflow:"},
      {"1 itransform", "stackunderflow: 1"},
  };
  check_from_identity(cases);
}

std::vector<float> stack_reals() {
  std::vector<float> out;
  for (ref* r = os_base; r <= os_top; r++)
    out.push_back(r_has_type(r, t_real) ? r_real(r) : r_has_type(r, t_integer) ? float(r_int(r)) : NAN);
  return out;
}

TEST_F(MatrixOps, TransformRoundTrips) {
  const char* matrices[] = {"[1 0 0 1 0 0]", "[2 0 0 -3 100 200]", "[2 1 1 3 5 7]", "[0 1 -1 0 50 0]",
                            "[0.7071 0.7071 -0.7071 0.7071 -3 9]"};
  const char* points[] = {"0 0", "3 4", "-12.5 1000", "0.001 -7"};
  for (const char* m : matrices) {
    for (const char* p : points) {
      std::string pairs[] = {std::string(p) + " " + m + " transform " + m + " itransform",
                             std::string(p) + " " + m + " dtransform " + m + " idtransform",
                             std::string(m) + " setmatrix " + p + " transform itransform",
                             std::string(m) + " setmatrix " + p + " dtransform idtransform"};
      for (const std::string& prog : pairs) {
        kr_test_clear();
        ASSERT_EQ(kr_test_run(std::string(p) + " " + prog), 0) << prog;
        std::vector<float> v = stack_reals();
        ASSERT_EQ(v.size(), 4u) << prog;
        // The results are plain reals.
        EXPECT_EQ(os_top->type_attrs, ta_real);
        EXPECT_EQ(os_top[-1].type_attrs, ta_real);
        EXPECT_NEAR(v[2], v[0], 1e-3 * (1 + std::fabs(v[0]))) << prog;
        EXPECT_NEAR(v[3], v[1], 1e-3 * (1 + std::fabs(v[1]))) << prog;
      }
    }
  }
}

TEST_F(MatrixOps, MatrixResultsHaveRealElementsMarkedForTheirSlot) {
  // Outside any save the slots carry no n bit.
  ASSERT_EQ(ps_eval("/m [1 2 3 4 5 6] def 2 3 m scale pop"), "");
  ASSERT_EQ(kr_test_run("m"), 0);
  const ref* e = r_refs(os_top);
  for (int i = 0; i < 6; i++) EXPECT_EQ(e[i].type_attrs, ta_real) << i;
  // Inside a save every slot written is recorded once and marked so.
  ASSERT_EQ(ps_eval("/s save def m currentmatrix pop"), "");
  for (int i = 0; i < 6; i++) EXPECT_EQ(e[i].type_attrs, uint16_t{ta_real} | uint16_t{a_new}) << i;
  EXPECT_EQ(ps_eval("s restore m"), "[2.0 0.0 0.0 3.0 0.0 0.0]");
}

TEST_F(MatrixOps, RestoreUndoesMatrixResults) {
  const text_case cases[] = {
      // A matrix written before any save, then again inside one.
      {"/m 6 array def m currentmatrix pop /s save def 2 2 m scale pop s restore m", identity},
      // Written twice inside one save: the oldest contents come back.
      {"/m [1 2 3 4 5 6] def /s save def m currentmatrix pop 1 2 m translate pop s restore m",
       "[1 2 3 4 5 6]"},
      // Nested saves: each level undoes its own writes.
      {"/m [1 2 3 4 5 6] def /s1 save def m currentmatrix pop /s2 save def 2 2 m scale pop "
       "s2 restore m 0 get m 3 get s1 restore m",
       "1.0 1.0 [1 2 3 4 5 6]"},
      {"/m [1 2 3 4 5 6] def /s save def [2 0 0 2 0 0] m invertmatrix pop "
       "[1 0 0 1 0 0] [1 0 0 1 0 0] m concatmatrix pop s restore m",
       "[1 2 3 4 5 6]"},
  };
  check_from_identity(cases);
}

}  // namespace
