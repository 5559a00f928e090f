# Lines, points, a legend and enhanced text on the monochrome terminal.
set terminal postscript portrait enhanced monochrome dashed "Helvetica" 12 size 7in,5in
set title "Damped oscillations {/Symbol w}_0 = 2{/Symbol p}"
set xlabel "time t (s)"
set ylabel "amplitude x(t)"
set grid
set key top right box
set samples 200
set xrange [0:4]
plot exp(-x)*cos(2*pi*x) title "e^{-t} cos 2{/Symbol p}t" with lines lw 2, \
     exp(-x/2)*cos(2*pi*x) title "e^{-t/2} cos 2{/Symbol p}t" with lines dt 2, \
     exp(-x) title "envelope" with linespoints pt 6 pi 20
