# Filled curves and solid and patterned boxes in colour, landscape.
set terminal postscript landscape enhanced color solid "Times-Roman" 14
set title "Filled curves"
set style fill transparent solid 0.5 noborder
set xrange [-3:3]
set yrange [0:1.2]
set key top left
plot exp(-x*x) with filledcurves x1 lc rgb "#3060c0" title "exp(-x^2)", \
     exp(-(x-1)**2/0.5) with filledcurves x1 lc rgb "#c03030" title "shifted", \
     '-' with boxes fs pattern 4 lc rgb "#208020" title "bars"
-2.5 0.3
-1.5 0.5
-0.5 0.2
0.5 0.6
1.5 0.4
2.5 0.1
e
