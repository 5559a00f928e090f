% A MetaPost diagram whose labels use a standard PostScript font that is
% not embedded (prologues 2): the page must find Times-Roman itself.
prologues := 2;
outputtemplate := "%j.%c";
defaultfont := "ptmr8r";
defaultscale := 1.2;
beginfig(1);
  numeric w, h; w := 3cm; h := 1cm;
  for i = 0 upto 2:
    draw unitsquare xscaled w yscaled h shifted (i*4cm, 0);
  endfor
  label("scanner", (0.5w, 0.5h));
  label("interpreter", (4cm + 0.5w, 0.5h));
  label("device", (8cm + 0.5w, 0.5h));
  drawarrow (w, 0.5h)--(4cm, 0.5h);
  drawarrow (4cm + w, 0.5h)--(8cm, 0.5h);
  label.bot("tokens, names and numbers", (4cm + 0.5w, -0.3cm));
  draw (0,-1cm)--(11cm,-1cm) withpen pencircle scaled 0.3pt dashed withdots;
endfig;
end
