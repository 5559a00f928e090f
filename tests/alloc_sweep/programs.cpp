// The programs of the allocation-failure sweep, one for each kind of work:
// the language, save and restore, paths and painting, fonts of each type,
// images, filters, colour spaces and image dictionaries, page devices
// (direct and in bands) and resources.  Each
// leaves a digest of what it did, which must be the same in a fresh
// interpreter and in one that an allocation failure has been through.
#include "tests/alloc_sweep/sweep.h"

namespace {

// Each line folds its result into one running integer, so a single wrong step changes the digest.
// The 4-entry dictionary has to grow to hold 60 keys. The number strings total 9 + 51 * 2 = 111
// characters and the doubled array sums to 10100, so t u add gives 10211. The undefined name must
// be caught by the program's own stopped, because the runner's stopped would end the program
// there.
const char language[] = R"(/d 4 dict def 1 1 60 { dup 3 string cvs d 3 1 roll put } for
/a [ 1 1 100 { } for ] def /b [ a { 2 mul } forall ] def
/s 200 string def 0 1 199 { s exch dup 26 mod 65 add put } for
/t 0 def d { length t add /t exch def pop } forall
/u 0 def b { u add /u exch def } forall
t u add
(a needle in a haystack) (needle) search { length exch pop exch length add } { pop 0 } ifelse add
s (XYZ) search { length exch pop exch length add } { pop 0 } ifelse add
a 10 20 getinterval length add (sweep) cvn length add
1234567 20 string cvs length add 7.75 cvi add 2 10 exp cvi add
(12 34 add) cvx exec add
{ undefined_name_here } stopped { 1 add } if
[ 1 2 { 3 4 } (five) /six 7.0 ] dup length exch 3 get length add add
d length add 16#ff add 0 [ 3 1 4 1 5 9 2 6 ] { add } forall add
(xyz) dup 0 (A) putinterval 0 get add
/p { 1 add } def 0 1000 { p } repeat add
<< /k 1 /l 2 >> dup /m 3 put length add
)";

// The total stays on the operand stack, which restore does not roll back, while the values it
// reads are rolled back. Inside s2 it takes 3 + 99, after s2 restore 2 + 1 + 4, after s1 restore 1
// + 1, so the digest is 111. The 100 and the 1000 are added only if a key made after a save
// outlives its restore. The 500-element array is popped before s3 restore, since restore refuses a
// stack that holds a composite object newer than the save. rr is defined before the fifteen saves
// it undoes.
const char save_restore[] = R"(/g 10 dict def g /k 1 put /arr [1 2 3] def
/s1 save def
  g /k 2 put /arr2 [4 5 6] def
  /s2 save def
    g /k 3 put g /new 4 put arr 0 99 put arr2 0 98 put
    /s3 save def 100 { g /k 5 put } repeat [ 1 1 500 { } for ] pop s3 restore
    g /k get arr 0 get add
  s2 restore
  g /k get arr 0 get add arr2 0 get add add
s1 restore
g /k get add g /new known { 100 add } if arr 0 get add
/rr { 15 { restore } repeat } def 0 1 14 { pop save } for rr
/xs save def /x 50 dict def 1 1 40 { x exch dup put } for xs restore
userdict /x known { 1000 add } if
)";

// Three numbers join the ink count: the bounding box sum of a flattened stroke outline, its number
// of segments, and the box of a reversed path, 1 + 1 + 11 + 11 = 24. Each pathforall procedure
// drops its coordinates (two, two, six or none) to reach the counter beneath. The line width of 2
// is set outside any gsave, so it also applies to the later rectstroke, and moving it would change
// the ink. In the user path setbbox has to come before the other path operators.
const char paths[] = R"(
newpath 5 5 moveto 50 10 lineto 40 50 30 0 10 40 curveto closepath fill
newpath 32 32 20 0 270 arc 32 32 10 270 0 arcn closepath eofill
gsave 3 setlinewidth 1 setlinejoin [4 2] 0 setdash
  newpath 4 60 moveto 60 60 lineto 60 4 lineto stroke grestore
gsave newpath 10 10 moveto 54 10 lineto 54 54 lineto closepath clip
  newpath 0 0 moveto 64 64 lineto 64 0 lineto 0 64 lineto closepath fill grestore
newpath 2 2 moveto 20 30 lineto 40 5 lineto 2 setlinewidth strokepath flattenpath
  pathbbox add add add cvi
  0 { pop pop 1 add } { pop pop 1 add } { 6 { pop } repeat 1 add } { 1 add } pathforall add
newpath 1 1 moveto 10 0 rlineto 0 10 rlineto reversepath pathbbox add add add cvi add
[ 30 30 8 8 40 2 4 4 ] rectfill 50 50 6 6 rectstroke
gsave 20 20 30 30 rectclip 0 0 64 64 rectfill grestore
{ 0 0 64 64 setbbox 5 40 moveto 20 60 lineto 30 42 lineto closepath } ufill
.sw_ink add
)";

// stringwidth is multiplied by 100 before cvi so that two decimals of the width reach the digest.
// The matrix [10 0 3 10 0 0] slants the second font by 0.3 of the height. kshow calls its
// procedure between characters, twice for (xyz), with two character codes above the running total,
// so the procedure pops both and adds 1, which makes 2 in all.
const char font1[] = R"(
/Times-Roman findfont 14 scalefont setfont 2 40 moveto (Sweep) show
(Ag) stringwidth pop 100 mul cvi
newpath 0 0 moveto (W) true charpath pathbbox add add add cvi add
/Helvetica-Bold findfont [10 0 3 10 0 0] makefont setfont 4 10 moveto (fi!) show
(xyz) { pop pop 1 add } exch kshow
/Courier findfont 8 scalefont setfont 2 25 moveto (mono) show
.sw_ink add
)";

// BuildChar gets the font and a character code, and goes from Encoding to a name and from there to
// a drawing procedure, with /.notdef for a name CharProcs lacks. setcachedevice must run before
// the shape is painted, as it declares the width and box that let the glyph be cached. Repeated
// letters and two sizes therefore exercise both making and reusing cached glyphs. A width of 100
// times 0.01 at size 20 is 20 units, so (ABA) measures 60.
const char font3[] = R"(/T3 10 dict dup begin
  /FontType 3 def /FontMatrix [0.01 0 0 0.01 0 0] def /FontBBox [0 0 100 100] def
  /Encoding 256 array def 0 1 255 { Encoding exch /box put } for Encoding 66 /tri put
  /CharProcs 3 dict dup begin
    /box { 0 0 moveto 80 0 lineto 80 80 lineto 0 80 lineto closepath fill } def
    /tri { 0 0 moveto 90 0 lineto 45 90 lineto closepath fill } def
    /.notdef { } def
  end def
  /BuildChar { 100 0 0 0 100 100 setcachedevice exch begin Encoding exch get CharProcs exch
               2 copy known not { pop /.notdef } if get exec end } def
end definefont pop
/T3 findfont 12 scalefont setfont 2 30 moveto (ABABAB) show
/T3 findfont 20 scalefont setfont 2 50 moveto (BAB) show
(ABA) stringwidth pop cvi .sw_ink add
)";

// With FMapType 2 the first byte of each pair picks the descendant font and the second the
// character, so 01 42 is character 42 of the second font. w3 takes the advance width from the
// stack and leaves the new font there for FDepVector. Both calls register the name /D, which is
// harmless because the vector holds the fonts themselves. At scale 6 the widths 4 and 6 become 24
// and 36 units, while the painted square stays 6 by 6.
const char font0[] = R"(/w3 { 10 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 1 1] def
  /Encoding StandardEncoding def /W exch def
  /BuildChar { pop /W get 0 setcharwidth 0 0 1 1 rectfill } def currentdict end /D exch definefont } def
/C 12 dict dup begin /FMapType 2 def /FontType 0 def /FontMatrix [1 0 0 1 0 0] def
  /Encoding [0 1 2] def /FDepVector [ 4 w3 6 w3 /Times-Roman findfont ] def end definefont
6 scalefont setfont
2 30 moveto <00 41 01 42 02 43 00 44> show
<00 41 01 41 02 41> stringwidth pop cvi
/C findfont 3 scalefont setfont 2 50 moveto <01 41 01 42 02 61> show .sw_ink add
)";

// A TrueType font of three glyphs (.notdef, a square, a shape with a
// quadratic segment), 1000 units per em.
const char font42[] = R"(
/d 12 dict def d begin /FontType 42 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 0 0] def
/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
Encoding 65 /square put Encoding 66 /curve put /CharStrings 4 dict def
CharStrings /.notdef 0 put CharStrings /square 1 put CharStrings /curve 2 put /sfnts [ <
000100000006004000020020676c7966000000000000006c000000d268656164000000000000014000000036686865610000
00000000017800000024686d7478000000000000019c0000001a6c6f636100000000000001b8000000106d61787000000000
000001c80000002000020032000001c202bc00030007000001010101010101010032000001900000fea2012c0000fed40000
02bc0000fd44003200000258000000010000000001f401f400030000010101010000000001f40000000001f40000fe0c0001
00000000025802580003000001010001000002580000fda80000000002580000000100000000019001900003000001000001
000001900000fe700000000001900000ffff006400c8025802bc00030001006400c8000100640000012c012c000300000101
01010064000000c800000000012c0000fed400000001000000010000000000005f0f3cf5000303e800000000000000000000
0000000000000000000003200320000000080002000000000000000100000320ff3800000320000000000320000100000000
00000000000000000000000601f400320258000002bc000001c200000320006401900032000000000000001c002d003e004f
0058006900690001000000070040000800400008000200000000000000000000000000020001> ] def end
/T42 d definefont 20 scalefont setfont 2 30 moveto (ABBA) show
(AB) stringwidth pop 10 mul cvi .sw_ink add
)";

// The data arrives in different ways: a string, a procedure, one procedure with interleaved
// colours (8 * 8 * 3 = 192 bytes) and three procedures of 64 bytes, one for each colour. The mask
// needs 16 rows of 2 bytes but its procedure returns 16 bytes, so it is called twice. The digest
// is the ink count alone, so a misplaced or missing image shows only through the pixels it
// changes.
const char images[] = R"(
/img 256 string def 0 1 255 { img exch dup put } for
gsave 4 4 translate 24 24 scale 16 16 8 [16 0 0 16 0 0] img image grestore
gsave 36 4 translate 16 16 scale 16 16 true [16 0 0 16 0 0] { <aa55aa55aa55aa55aa55aa55aa55aa55> } imagemask grestore
gsave 4 36 translate 20 20 scale 8 8 8 [8 0 0 8 0 0] { img 0 192 getinterval } false 3 colorimage grestore
gsave 36 36 translate 20 20 scale 8 8 8 [8 0 0 8 0 0] { img 0 64 getinterval } { img 64 64 getinterval }
  { img 128 64 getinterval } true 3 colorimage grestore
gsave 30 30 translate 45 rotate 10 10 scale 4 4 1 [4 0 0 4 0 0] <5a5a> image grestore
.sw_ink
)";

// readall adds up the substring lengths and stops when readstring reports end of file; 3000 bytes
// take three full reads and an empty fourth. In roundtrip, closefile must come before decoding,
// since it flushes the encoder and writes the end marker that keeps the decoder out of the unused
// rest of buf. The buffer of 8000 leaves room for hex, which doubles the 3000 bytes. The reusable
// stream gives 100, then 500 again after resetfile. The (abc) procedure never runs dry, so it is
// read for ten bytes and closed, not passed to readall.
const char filters[] = R"(/src 3000 string def 0 1 2999 { src exch dup 7 mod put } for
/readall { % file -- count
  /f exch def 0 { f 1000 string readstring exch length 3 -1 roll add exch not { exit } if } loop
} def
/roundtrip { % encode-proc decode-name -- count
  /dec exch def /enc exch def /buf 8000 string def
  buf enc dup src writestring closefile buf dec filter readall
} def
{ /FlateEncode filter } /FlateDecode roundtrip { /LZWEncode filter } /LZWDecode roundtrip add
{ 100 /RunLengthEncode filter } /RunLengthDecode roundtrip add
{ /ASCII85Encode filter } /ASCII85Decode roundtrip add { /ASCIIHexEncode filter } /ASCIIHexDecode roundtrip add
(414243 444546>) /ASCIIHexDecode filter readall add
(line one\nline two\n%%End\nafter) 0 (%%End) /SubFileDecode filter readall add
src 0 500 getinterval /ReusableStreamDecode filter dup 100 string readstring pop length
  exch dup resetfile readall add add
{ (abc) } 0 () /SubFileDecode filter dup 10 string readstring pop length exch closefile add
)";

// Level 2 colour spaces and image dictionaries, on the one-bit page.
const char color_spaces[] = R"(
/DeviceRGB setcolorspace 0.2 0.4 0.6 setcolor 2 2 20 20 rectfill
/DeviceCMYK setcolorspace 0 0 0 0.7 setcolor 24 2 20 20 rectfill
[/Indexed /DeviceRGB 2 <FF0000 00FF00 000000>] setcolorspace 2 setcolor 46 2 16 20 rectfill
[/Separation /Spot /DeviceGray { 1 exch sub }] setcolorspace 0.8 setcolor 2 24 20 20 rectfill
[/DeviceN [/Cyan /Spot] /DeviceRGB { 1 exch sub exch 1 exch sub 0 }] setcolorspace 0.9 0.1 setcolor
  24 24 20 20 rectfill
/DeviceGray setcolorspace
gsave 46 24 translate 16 16 scale
  << /ImageType 1 /Width 4 /Height 4 /ImageMatrix [4 0 0 4 0 0] /BitsPerComponent 8
     /Decode [1 0] /DataSource <00 40 80 FF 10 50 90 F0 20 60 A0 E0 30 70 B0 D0> >> image grestore
[/Indexed /DeviceGray 3 <00 55 AA FF>] setcolorspace
gsave 2 46 translate 16 16 scale
  << /ImageType 1 /Width 4 /Height 2 /ImageMatrix [4 0 0 2 0 0] /BitsPerComponent 2
     /Decode [0 3] /DataSource <1B E4> >> image grestore
/DeviceRGB setcolorspace
gsave 24 46 translate 16 16 scale
  << /ImageType 1 /Width 2 /Height 2 /ImageMatrix [2 0 0 2 0 0] /BitsPerComponent 8
     /MultipleDataSources true /DataSource [<FF00 00FF> <00FF 0000> {<80808080>}]
     /Decode [0 1 0 1 0 1] >> image grestore
currentcolorspace length .sw_ink add
)";

// Tiling and shading patterns and forms, each recorded and then painted
// again from its cache.
const char patterns[] = R"(
/cell << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 6 /YStep 6
  /PaintProc { pop 0 0 3 3 rectfill } >> matrix makepattern def
cell setpattern 2 2 20 20 rectfill 30 rotate 4 4 12 12 rectfill -30 rotate
[/Pattern /DeviceGray] setcolorspace
<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 2 2] /XStep 3 /YStep 3
   /PaintProc { pop 0 0 1 1 rectfill } >> matrix makepattern 0.5 exch setcolor
24 2 moveto 40 20 lineto 3 setlinewidth stroke
<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [46 0 62 0]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> matrix makepattern
setpattern 46 2 16 20 rectfill
/form << /FormType 1 /BBox [0 0 10 10] /Matrix [1 0 0 1 0 0]
  /PaintProc { pop 0 setgray 0 0 moveto 10 0 lineto 0 10 lineto fill } >> def
gsave 2 30 translate form execform 12 0 translate form execform grestore
cell setpattern 30 30 8 8 rectfill
.sw_ink
)";

// EndPage drops the page count and tests the reason code: showpage (0) and copypage (1) print,
// while 2, the device being replaced, does not, so the second setpagedevice puts out no extra
// page. BeginPage counts its calls in bp, which joins the digest. The second request names neither
// procedure, and both carry over because setpagedevice merges its dictionary into the current one.
// The PageSize term is 60.
const char page_device[] = R"(
/bp 0 def << /PageSize [100 80] /BeginPage { pop /bp bp 1 add def } /EndPage { exch pop 2 ne } >> setpagedevice
10 10 50 50 rectfill showpage
<< /PageSize [60 60] /HWResolution [72 72] >> setpagedevice 5 5 20 20 rectfill copypage showpage
/Times-Roman findfont 10 scalefont setfont 5 20 moveto (page) show showpage
currentpagedevice /PageSize get 0 get cvi .pagecount add bp add
)";

// The first terms are 42 from the defined resource and 256 for the encoding's length. The count
// from resourceforall is only tested for being above zero, so the digest does not depend on how
// many encodings exist. The 1000 is added only if /MyRes can still be found after
// undefineresource.
const char resources[] = R"(
/MyRes << /v 42 >> /Generic defineresource pop
/MyRes /Generic findresource /v get
/StandardEncoding /Encoding findresource length add
0 (*) { pop 1 add } 100 string /Encoding resourceforall 0 gt { 1 add } if
/MyRes /Generic undefineresource
/MyRes /Generic resourcestatus { pop pop 1000 add } if
/Times-Roman /Font resourcestatus { pop pop 1 add } if
/ISOLatin1Encoding findencoding length add
/Helvetica /Font findresource /FontName get length add
/Generic /Category findresource length 0 gt { 1 add } if
)";

}  // namespace

// The two flags choose the pbm printer instead of the 64 by 64 memory device, and a bitmap limit
// of 0, which is how one text serves as both page_device and page_bands. A program must leave
// exactly one object, whose text form may not start with a minus sign, or its reference run is
// rejected. Its length must fit 16 bits. The row number is added to the seed, so inserting a row
// shifts the sampled allocations of the rows after it. The name "startup" is taken by the start-up
// sweep.
const sweep_program sweep_programs[] = {
    {"language", language, false, false},     {"save_restore", save_restore, false, false},
    {"paths", paths, false, false},           {"font1", font1, false, false},
    {"font3", font3, false, false},           {"font0", font0, false, false},
    {"font42", font42, false, false},         {"images", images, false, false},
    {"filters", filters, false, false},       {"color_spaces", color_spaces, false, false},
    {"patterns", patterns, false, false},
    {"page_device", page_device, true, false},
    {"page_bands", page_device, true, true},  {"resources", resources, false, false},
};
// Taken from the initialiser, so a new row is swept without any other change.
const int sweep_program_count = sizeof sweep_programs / sizeof sweep_programs[0];
