% A MetaPost figure with the fonts it uses embedded (prologues 3):
% curves, fills in grey and colour, dashes, arrows and TeX labels.
prologues := 3;
outputtemplate := "%j.%c";
beginfig(1);
  u := 1cm;
  path c; c := (0,0){dir 60} .. (3u,2u) .. (6u,0){dir -60};
  fill (0,0)--(6u,0)--(6u,-1u)--(0,-1u)--cycle withcolor 0.85white;
  draw c withpen pencircle scaled 1.5pt;
  draw (0,0)--(1.5u,2.6u)--(4.5u,2.6u)--(6u,0) dashed evenly withcolor (0.7,0,0);
  for t = 0 upto 4: draw point (t/2) of c withpen pencircle scaled 4pt; endfor
  fill fullcircle scaled 1.2u shifted (8u,1u) withcolor (0.2,0.4,0.8);
  draw fullcircle scaled 1.2u shifted (8u,1u) withpen pencircle scaled 1pt;
  drawarrow (6.4u,1u)--(7.3u,1u);
  label.bot(btex $B(t)$ for $0\le t\le 1$ etex, (3u,-1.1u));
  label.top(btex control polygon etex, (3u,2.7u));
  label(btex end etex, (8u,1u));
endfig;
end
