# An image plot of a function on a 32 x 32 grid, with a colour box,
# written as an encapsulated file.
set terminal postscript eps enhanced color "Helvetica" 10 size 5in,4in
set title "sin(x) cos(y) as an image"
set xrange [0:31]
set yrange [0:31]
set palette rgbformulae 33,13,10
set isosamples 32
set view map
set samples 32
set size square
plot '++' using 1:2:(sin($1/5.0)*cos($2/5.0)) with image title ""
