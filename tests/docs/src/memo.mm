.\" A memorandum in the mm macros, with a list and a display.
.ND "1 January 2026"
.TL
Printing on the new plotter
.AU "A. Engineer" AE
.MT 1
.P
The plotter in room 4 now takes PostScript.  Send it your pages as
usual; the queue converts them.
.AL
.LI
Pages are printed on A4 unless the file asks for another size.
.LI
Colour pages are printed in colour; grey pages in grey.
.LI
Very large pages are drawn in bands, which takes longer.
.LE
.P
To print a file from the command line, type
.DS I
lpr -P plotter report.ps
.DE
.P
Questions go to the help desk.
.FC
.SG
