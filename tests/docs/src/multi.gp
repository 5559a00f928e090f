# Three plots on three pages: a histogram, a parametric curve and a
# surface drawn with hidden lines.
set terminal postscript portrait enhanced monochrome "Courier" 10 size 6in,4in
set title "Histogram"
set style data histograms
set style fill solid 0.4 border -1
set yrange [0:*]
plot '-' using 2:xtic(1) title "sales"
Mon 4
Tue 7
Wed 3
Thu 9
Fri 6
e
reset
set title "Lissajous figure"
set parametric
set trange [0:2*pi]
set samples 300
set size ratio -1
plot sin(3*t), cos(2*t) title "x = sin 3t, y = cos 2t" with lines
reset
set title "Surface"
set isosamples 12
set hidden3d
splot sin(sqrt(x*x+y*y))/sqrt(x*x+y*y+0.01) title ""
